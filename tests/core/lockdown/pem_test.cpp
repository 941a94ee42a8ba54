#include "lockdown/pem.hpp"

#include "pairing_records.hpp"
#include "test_support.hpp"
#include "lockdown/tls_identity.hpp"

#include <gtest/gtest.h>

using namespace celvio;
using celvio::test::bytesOf;
using celvio::test::expectError;

namespace {

/// The Base64 body of a real key, on one line.
std::string keyBody() {
    const std::string& pem = sim::pairingMaterial("00008110-PEMTEST", false).hostPrivateKeyPEM;
    const auto begin = pem.find("-----\n") + 6;
    std::string body;
    for (char c : pem.substr(begin, pem.find("-----END") - begin))
        if (c != '\n') body.push_back(c);
    return body;
}

std::string wrapped(const std::string& body, std::size_t width, const char* eol) {
    std::string out;
    for (std::size_t i = 0; i < body.size(); i += width) out += body.substr(i, width) + eol;
    return out;
}

}  // namespace

TEST(PEM, DecodesBlocksAndBareDER) {
    const std::string body = keyBody();
    const auto oneLine = PEM::decode(bytesOf("-----BEGIN RSA PRIVATE KEY-----" + body + "-----END RSA PRIVATE KEY-----"));
    ASSERT_TRUE(oneLine);
    EXPECT_EQ(std::tuple(oneLine->label, oneLine->der[0]), std::tuple("RSA PRIVATE KEY", 0x30));

    const auto lines = PEM::decode(bytesOf("junk before\r\n-----BEGIN RSA PRIVATE KEY-----\r\n" + wrapped(body, 64, "\r\n") +
                                           "-----END WHATEVER-----\r\n"));
    EXPECT_EQ(lines, oneLine);

    const Bytes der{0x30, 0x03, 0x02, 0x01, 0x00};
    EXPECT_EQ(PEM::decode(der), (PEM::Block{"DER", der}));
    // BEGIN with closing dashes but no END: absent, no DER fallback; BEGIN without closing
    // dashes falls back to DER, which text is not.
    for (const Bytes& bad : {Bytes{0x31, 0x00}, Bytes{}, bytesOf("-----BEGIN CERTIFICATE-----" + body),
                             bytesOf("-----BEGIN CERTIFICATE")})
        EXPECT_EQ(PEM::decode(bad), std::nullopt) << bad.size();
    for (const char* badBody : {"A===", "AB=C", "ABC", "AB*D", "=AAA"})
        EXPECT_EQ(PEM::decode(bytesOf(std::string("-----BEGIN X-----") + badBody + "-----END X-----")), std::nullopt)
            << badBody;
    EXPECT_EQ(PEM::decode(bytesOf("-----BEGIN X-----A A=\u3000=-----END X-----")), (PEM::Block{"X", {0x00}}));
}

TEST(PEM, PKCS8Unwrapping) {
    // SEQUENCE { INTEGER 0, SEQUENCE {}, OCTET STRING { 30 00 } }; a real key's long-form
    // lengths are read in TLSIdentity's test.
    EXPECT_EQ(PEM::pkcs8ToPKCS1(Bytes{0x30, 0x09, 0x02, 0x01, 0x00, 0x30, 0x00, 0x04, 0x02, 0x30, 0x00}),
              (Bytes{0x30, 0x00}));
    const Bytes bad[] = {
        {0x30, 0x09, 0x02, 0x01, 0x00, 0x30, 0x00, 0x03, 0x02, 0x30, 0x00},  // a BIT STRING key
        {0x02, 0x01, 0x00},                                                  // no SEQUENCE
        {0x30, 0x80, 0x00},                                                  // indefinite length
        {0x30, 0x85, 1, 1, 1, 1, 1, 0},                                      // a five-byte length
        {0x30}, {0x30, 0x82, 0x01},                                          // no length, length bytes missing
        {0x30, 0x05, 0x00}, {0x30, 0x03, 0x02, 0x05, 0x00},                  // outer, inner element past the end
    };
    for (const Bytes& der : bad) EXPECT_EQ(PEM::pkcs8ToPKCS1(der), std::nullopt) << der.size();
}

TEST(TLSIdentity, BuildsFromPKCS1AndPKCS8Keys) {
    for (bool pkcs8 : {false, true}) {
        const auto& material = sim::pairingMaterial("00008110-PEMTEST", pkcs8);
        // Only an unlabelled key takes the PKCS#8 path.
        EXPECT_EQ(material.hostPrivateKeyPEM.starts_with("-----BEGIN PRIVATE KEY-----"), pkcs8);
        const auto identity = TLSIdentity::make(bytesOf(material.hostCertificatePEM), bytesOf(material.hostPrivateKeyPEM));
        EXPECT_TRUE(identity && identity->certificate() && identity->privateKey());
    }
}

TEST(TLSIdentity, Failures) {
    const auto& material = sim::pairingMaterial("00008110-PEMTEST", false);
    const Bytes certificate = bytesOf(material.hostCertificatePEM);
    const Bytes key = bytesOf(material.hostPrivateKeyPEM);
    for (const char* bad : {"nothing", "-----BEGIN CERTIFICATE-----AAAA-----END CERTIFICATE-----"})
        expectError([&] { TLSIdentity::make(bytesOf(bad), key); },
                    "The pairing record contains an invalid host certificate.");
    expectError([&] { TLSIdentity::make(certificate, bytesOf("not a key")); },
                "The pairing record contains an invalid private key.");
    const Bytes broken = bytesOf("-----BEGIN RSA PRIVATE KEY-----AAAA-----END RSA PRIVATE KEY-----");
    expectError([&] { TLSIdentity::make(certificate, broken); }, "Could not load the host private key: ...");
    // The device's key does not belong to the host certificate.
    expectError([&] { TLSIdentity::make(certificate, bytesOf(material.devicePrivateKeyPEM)); },
                "TLS: Could not create TLS identity from pairing record.");
}
