#include "publish/AcmeClient.h"
#include "publish/AcmeCrypto.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QTimeZone>

#include <openssl/bn.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/sha.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

using AcmeCrypto::Key;

class tst_AcmeCrypto : public QObject
{
    Q_OBJECT

private slots:
    void base64Url_data();
    void base64Url();
    void jwkAndThumbprint();
    void jwsVerifiesWithThePublicKey_data();
    void jwsVerifiesWithThePublicKey();
    void csrNamesTheDomain();
    void pemRoundTrip();
    void foreignKeysRefused_data();
    void foreignKeysRefused();
    void retryAfter_data();
    void retryAfter();
};

namespace {

QByteArray fromBase64Url(const QByteArray &text)
{
    return QByteArray::fromBase64(text, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
}

// Verifies an ES256 signature (r || s) over data with the key's public half.
bool verifyEs256(const Key &key, const QByteArray &data, const QByteArray &raw)
{
    if (raw.size() != 64)
        return false;
    ECDSA_SIG *signature = ECDSA_SIG_new();
    BIGNUM *r = BN_bin2bn(reinterpret_cast<const unsigned char *>(raw.constData()), 32, nullptr);
    BIGNUM *s = BN_bin2bn(reinterpret_cast<const unsigned char *>(raw.constData()) + 32, 32, nullptr);
    ECDSA_SIG_set0(signature, r, s);
    unsigned char *der = nullptr;
    const int derLength = i2d_ECDSA_SIG(signature, &der);
    ECDSA_SIG_free(signature);
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    const bool ok
        = EVP_DigestVerifyInit(context, nullptr, EVP_sha256(), nullptr, static_cast<EVP_PKEY *>(key.handle())) == 1
        && EVP_DigestVerify(context, der, size_t(derLength), reinterpret_cast<const unsigned char *>(data.constData()),
               size_t(data.size()))
            == 1;
    EVP_MD_CTX_free(context);
    OPENSSL_free(der);
    return ok;
}

} // namespace

void tst_AcmeCrypto::base64Url_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("no padding") << QByteArray("a") << QByteArray("YQ");
    QTest::newRow("url alphabet") << QByteArray("\xfb\xff\xbf", 3) << QByteArray("-_-_");
    QTest::newRow("JWS example header") << QByteArray("{\"alg\":\"ES256\"}") << QByteArray("eyJhbGciOiJFUzI1NiJ9");
}

void tst_AcmeCrypto::base64Url()
{
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, text);
    QCOMPARE(AcmeCrypto::base64Url(data), text);
}

void tst_AcmeCrypto::jwkAndThumbprint()
{
    const Key key = Key::generate();
    const QByteArray jwk = key.jwk();
    // The members RFC 7638 hashes, in its order, with no blanks.
    QVERIFY2(jwk.startsWith("{\"crv\":\"P-256\",\"kty\":\"EC\",\"x\":\""), jwk.constData());
    const QJsonObject object = QJsonDocument::fromJson(jwk).object();
    QCOMPARE(object.size(), 4);
    QCOMPARE(fromBase64Url(object.value(u"x"_qs).toString().toLatin1()).size(), 32);
    QCOMPARE(fromBase64Url(object.value(u"y"_qs).toString().toLatin1()).size(), 32);
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char *>(jwk.constData()), size_t(jwk.size()), digest);
    QCOMPARE(key.thumbprint(),
        AcmeCrypto::base64Url(QByteArray(reinterpret_cast<const char *>(digest), SHA256_DIGEST_LENGTH)));
    QCOMPARE(key.thumbprint().size(), 43);
    QVERIFY(Key::generate().thumbprint() != key.thumbprint());
}

void tst_AcmeCrypto::jwsVerifiesWithThePublicKey_data()
{
    QTest::addColumn<QString>("kid");
    QTest::addColumn<QByteArray>("payload");
    QTest::newRow("new account: jwk") << QString() << QByteArray("{\"termsOfServiceAgreed\":true}");
    QTest::newRow("with kid") << u"https://ca.example/acct/7"_qs << QByteArray("{\"identifiers\":[]}");
    QTest::newRow("POST-as-GET") << u"https://ca.example/acct/7"_qs << QByteArray();
}

void tst_AcmeCrypto::jwsVerifiesWithThePublicKey()
{
    QFETCH(QString, kid);
    QFETCH(QByteArray, payload);
    const Key key = Key::generate();
    for (int round = 0; round < 20; ++round) { // signatures whose r or s start with zero bytes too
        const QByteArray body = AcmeCrypto::jws(key, kid, u"nonce-1"_qs, u"https://ca.example/new-order"_qs, payload);
        const QJsonObject jws = QJsonDocument::fromJson(body).object();
        QCOMPARE(jws.size(), 3);
        const QByteArray protectedPart = jws.value(u"protected"_qs).toString().toLatin1();
        const QByteArray payloadPart = jws.value(u"payload"_qs).toString().toLatin1();
        QCOMPARE(fromBase64Url(payloadPart), payload);
        const QJsonObject header = QJsonDocument::fromJson(fromBase64Url(protectedPart)).object();
        QCOMPARE(header.value(u"alg"_qs).toString(), u"ES256"_qs);
        QCOMPARE(header.value(u"nonce"_qs).toString(), u"nonce-1"_qs);
        QCOMPARE(header.value(u"url"_qs).toString(), u"https://ca.example/new-order"_qs);
        if (kid.isEmpty()) {
            QVERIFY(!header.contains(u"kid"_qs));
            QCOMPARE(QJsonDocument(header.value(u"jwk"_qs).toObject()).toJson(QJsonDocument::Compact), key.jwk());
        } else {
            QVERIFY(!header.contains(u"jwk"_qs));
            QCOMPARE(header.value(u"kid"_qs).toString(), kid);
        }
        const QByteArray signature = fromBase64Url(jws.value(u"signature"_qs).toString().toLatin1());
        QVERIFY(verifyEs256(key, protectedPart + '.' + payloadPart, signature));
        QVERIFY(!verifyEs256(Key::generate(), protectedPart + '.' + payloadPart, signature));
        QVERIFY(!verifyEs256(key, protectedPart + ".x", signature));
    }
}

void tst_AcmeCrypto::csrNamesTheDomain()
{
    const Key key = Key::generate();
    const QByteArray der = key.csrDer({ u"visits.example.org"_qs });
    const unsigned char *p = reinterpret_cast<const unsigned char *>(der.constData());
    X509_REQ *request = d2i_X509_REQ(nullptr, &p, long(der.size()));
    QVERIFY(request);
    EVP_PKEY *publicKey = X509_REQ_get_pubkey(request);
    QCOMPARE(X509_REQ_verify(request, publicKey), 1);
    QCOMPARE(X509_REQ_verify(request, static_cast<EVP_PKEY *>(Key::generate().handle())), 0);
    char common[256] = {};
    X509_NAME_get_text_by_NID(X509_REQ_get_subject_name(request), NID_commonName, common, sizeof common);
    QCOMPARE(QByteArray(common), QByteArray("visits.example.org"));
    STACK_OF(X509_EXTENSION) *extensions = X509_REQ_get_extensions(request);
    QVERIFY(extensions);
    auto *names = static_cast<GENERAL_NAMES *>(X509V3_get_d2i(extensions, NID_subject_alt_name, nullptr, nullptr));
    QVERIFY(names);
    QCOMPARE(sk_GENERAL_NAME_num(names), 1);
    const GENERAL_NAME *name = sk_GENERAL_NAME_value(names, 0);
    QCOMPARE(name->type, GEN_DNS);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(ASN1_STRING_get0_data(name->d.dNSName)),
                 ASN1_STRING_length(name->d.dNSName)),
        QByteArray("visits.example.org"));
    GENERAL_NAMES_free(names);
    sk_X509_EXTENSION_pop_free(extensions, X509_EXTENSION_free);
    EVP_PKEY_free(publicKey);
    X509_REQ_free(request);
    QVERIFY_THROWS_EXCEPTION(AcmeCrypto::Error, key.csrDer({}));
}

void tst_AcmeCrypto::pemRoundTrip()
{
    const Key key = Key::generate();
    const QByteArray pem = key.privatePem();
    QVERIFY(pem.startsWith("-----BEGIN EC PRIVATE KEY-----"));
    const Key again = Key::fromPem(pem);
    QCOMPARE(again.jwk(), key.jwk());
    const QByteArray data = "signed by the reloaded key";
    QVERIFY(verifyEs256(key, data, again.signEs256(data)));
}

void tst_AcmeCrypto::foreignKeysRefused_data()
{
    QTest::addColumn<QByteArray>("pem");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("garbage") << QByteArray("-----BEGIN EC PRIVATE KEY-----\nAAAA\n-----END EC PRIVATE KEY-----\n");
    EVP_PKEY *rsa = EVP_RSA_gen(2048);
    BIO *bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, rsa, nullptr, nullptr, 0, nullptr, nullptr);
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    QTest::newRow("RSA key") << QByteArray(data, size);
    BIO_free(bio);
    EVP_PKEY_free(rsa);
    EVP_PKEY *p384 = EVP_EC_gen("P-384");
    bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, p384, nullptr, nullptr, 0, nullptr, nullptr);
    const long size384 = BIO_get_mem_data(bio, &data);
    QTest::newRow("P-384 key") << QByteArray(data, size384);
    BIO_free(bio);
    EVP_PKEY_free(p384);
}

void tst_AcmeCrypto::foreignKeysRefused()
{
    QFETCH(QByteArray, pem);
    QVERIFY_THROWS_EXCEPTION(AcmeCrypto::Error, Key::fromPem(pem));
}

void tst_AcmeCrypto::retryAfter_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<qint64>("seconds");
    QTest::newRow("seconds") << u"120"_qs << qint64(120);
    QTest::newRow("blanks") << u" 7 "_qs << qint64(7);
    QTest::newRow("date") << u"Tue, 08 Dec 2026 14:00:00 GMT"_qs << qint64(3600);
    QTest::newRow("date in the past") << u"Tue, 08 Dec 2026 12:00:00 GMT"_qs << qint64(0);
    QTest::newRow("absent") << QString() << qint64(-1);
    QTest::newRow("negative") << u"-5"_qs << qint64(-1);
    QTest::newRow("junk") << u"soon"_qs << qint64(-1);
}

void tst_AcmeCrypto::retryAfter()
{
    QFETCH(QString, value);
    QFETCH(qint64, seconds);
    const QDateTime now(QDate(2026, 12, 8), QTime(13, 0), QTimeZone::utc());
    QCOMPARE(AcmeClient::retryAfterSeconds(value, now), seconds);
}

QTEST_GUILESS_MAIN(tst_AcmeCrypto)
#include "tst_AcmeCrypto.moc"
