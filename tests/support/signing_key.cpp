/*
 * Makes a fresh Ed25519 key with OpenSSL for each object and holds it until destruction, giving
 * out the public half as base64 and signatures as raw bytes.
 */
#include "support/signing_key.h"

#include <openssl/evp.h>

namespace orv::test {

SigningKey::SigningKey()
{
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY_keygen_init(ctx);
    EVP_PKEY_keygen(ctx, &m_key);
    EVP_PKEY_CTX_free(ctx);
}

SigningKey::~SigningKey()
{
    EVP_PKEY_free(m_key);
}

QString SigningKey::publicKeyBase64() const
{
    // A raw Ed25519 public key is 32 bytes, which makes 44 characters of base64.
    QByteArray raw(32, 0);
    size_t length = 32;
    EVP_PKEY_get_raw_public_key(m_key, reinterpret_cast<unsigned char *>(raw.data()), &length);
    return QString::fromLatin1(raw.toBase64());
}

QByteArray SigningKey::sign(const QByteArray &data) const
{
    QByteArray signature(64, 0);
    size_t length = 64;
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    // No digest is named, because Ed25519 hashes the message itself and takes it whole in one
    // call.
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, m_key);
    EVP_DigestSign(ctx, reinterpret_cast<unsigned char *>(signature.data()), &length,
                   reinterpret_cast<const unsigned char *>(data.constData()), size_t(data.size()));
    EVP_MD_CTX_free(ctx);
    return signature;
}

} // namespace orv::test
