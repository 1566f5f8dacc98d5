#pragma once

namespace orv {

class DataUriImageCache;
class HttpClient;

// What image views load pictures through: the transport for web pictures and the shared cache of
// decoded data URIs. The context hands it out; a screen passes it to the image widgets it makes.
// A view keeps its own copy (two references), valid while the context's services live.
class PictureSource {
public:
    PictureSource(HttpClient &http, DataUriImageCache &cache) : m_http(&http), m_cache(&cache) {}

    HttpClient &http() const { return *m_http; }
    DataUriImageCache &cache() const { return *m_cache; }

private:
    HttpClient *m_http;
    DataUriImageCache *m_cache;
};

} // namespace orv
