#pragma once

#include <QByteArray>
#include <QString>

typedef struct evp_pkey_st EVP_PKEY;

namespace orv::test {

// An Ed25519 key pair made for the test, to sign update packages with.
class SigningKey {
public:
    SigningKey();
    ~SigningKey();
    SigningKey(const SigningKey &) = delete;
    SigningKey &operator=(const SigningKey &) = delete;

    QString publicKeyBase64() const;
    QByteArray sign(const QByteArray &data) const;

private:
    EVP_PKEY *m_key = nullptr;
};

} // namespace orv::test
