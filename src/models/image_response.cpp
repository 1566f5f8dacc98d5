#include "models/image_response.h"

#include "models/media_reference.h"

namespace orv {

ImageData ImageData::fromJson(const Json &json)
{
    requireObject(json, "image");
    ImageData out{readOptString(json, "url"), readOptString(json, "b64_json"), readOptString(json, "revised_prompt")};
    // An address of another kind (file:, a bare path, ...) is no usable image.
    if (out.url && !isUsableReplyAddress(*out.url))
        out.url.reset();
    return out;
}

ImageResponse ImageResponse::fromJson(const Json &json)
{
    requireObject(json, "reply");
    readInt(json, "created");
    ImageResponse out;
    if (const Json *data = readArray(json, "data")) {
        for (const Json &item : *data)
            out.data.append(ImageData::fromJson(item));
    }
    return out;
}

} // namespace orv
