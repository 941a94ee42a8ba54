#include "lockdown/pem.hpp"

#include "pairing_records.hpp"
#include "test_support.hpp"
#include "lockdown/tls_identity.hpp"

#include <gtest/gtest.h>

using namespace celvio;
using celvio::test::bytesOf;
using celvio::test::expectError;
using PEM::detail::readTLV;
using PEM::detail::TLV;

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
    EXPECT_EQ(oneLine->label, "RSA PRIVATE KEY");
    EXPECT_EQ(oneLine->der[0], 0x30);

    const auto lines = PEM::decode(bytesOf("junk before\r\n-----BEGIN RSA PRIVATE KEY-----\r\n" + wrapped(body, 64, "\r\n") +
                                           "-----END WHATEVER-----\r\n"));
    EXPECT_EQ(lines, oneLine);

    const Bytes der{0x30, 0x03, 0x02, 0x01, 0x00};
    EXPECT_EQ(PEM::decode(der), (PEM::Block{"DER", der}));
    EXPECT_EQ(PEM::decode(Bytes{0x31, 0x00}), std::nullopt);
    EXPECT_EQ(PEM::decode(Bytes{}), std::nullopt);
    // BEGIN with closing dashes but no END: absent, no DER fallback.
    EXPECT_EQ(PEM::decode(bytesOf("-----BEGIN CERTIFICATE-----" + body)), std::nullopt);
    // BEGIN without closing dashes falls back to DER, which text is not.
    EXPECT_EQ(PEM::decode(bytesOf("-----BEGIN CERTIFICATE")), std::nullopt);
    for (const char* badBody : {"A===", "AB=C", "ABC", "AB*D", "=AAA"})
        EXPECT_EQ(PEM::decode(bytesOf(std::string("-----BEGIN X-----") + badBody + "-----END X-----")), std::nullopt)
            << badBody;
    EXPECT_EQ(PEM::decode(bytesOf("-----BEGIN X-----A A=\u3000=-----END X-----")), (PEM::Block{"X", {0x00}}));
}

TEST(PEM, ReadTLV) {
    Bytes long_{0x30, 0x82, 0x01, 0x0A};
    long_.resize(4 + 266, 0xAB);
    std::size_t position = 0;
    EXPECT_EQ(readTLV(long_, position), (TLV{0x30, 4, 270}));
    EXPECT_EQ(position, 270u);

    for (const Bytes& bad : {Bytes{0x30, 0x80, 0x00}, Bytes{0x30, 0x85, 1, 1, 1, 1, 1, 0}, Bytes{0x30},
                             Bytes{0x30, 0x05, 0x00}, Bytes{0x30, 0x82, 0x01}}) {
        position = 0;
        EXPECT_EQ(readTLV(bad, position), std::nullopt);
        EXPECT_EQ(position, 0u);
    }
}

TEST(PEM, PKCS8Unwrapping) {
    // SEQUENCE { INTEGER 0, SEQUENCE {}, OCTET STRING { 30 00 } }
    const Bytes pkcs8{0x30, 0x09, 0x02, 0x01, 0x00, 0x30, 0x00, 0x04, 0x02, 0x30, 0x00};
    EXPECT_EQ(PEM::pkcs8ToPKCS1(pkcs8), (Bytes{0x30, 0x00}));
    Bytes notOctets = pkcs8;
    notOctets[7] = 0x03;  // BIT STRING
    EXPECT_EQ(PEM::pkcs8ToPKCS1(notOctets), std::nullopt);
    EXPECT_EQ(PEM::pkcs8ToPKCS1(Bytes{0x02, 0x01, 0x00}), std::nullopt);
}

TEST(TLSIdentity, BuildsFromPKCS1AndPKCS8Keys) {
    for (bool pkcs8 : {false, true}) {
        const auto& material = sim::pairingMaterial("00008110-PEMTEST", pkcs8);
        const auto identity = TLSIdentity::make(bytesOf(material.hostCertificatePEM), bytesOf(material.hostPrivateKeyPEM));
        ASSERT_NE(identity, nullptr);
        EXPECT_NE(identity->certificate(), nullptr);
        EXPECT_NE(identity->privateKey(), nullptr);
    }
}

TEST(TLSIdentity, Failures) {
    const auto& material = sim::pairingMaterial("00008110-PEMTEST", false);
    const Bytes certificate = bytesOf(material.hostCertificatePEM);
    const Bytes key = bytesOf(material.hostPrivateKeyPEM);
    expectError([&] { TLSIdentity::make(bytesOf("nothing"), key); },
                "The pairing record contains an invalid host certificate.");
    expectError([&] { TLSIdentity::make(bytesOf("-----BEGIN CERTIFICATE-----AAAA-----END CERTIFICATE-----"), key); },
                "The pairing record contains an invalid host certificate.");
    expectError([&] { TLSIdentity::make(certificate, bytesOf("not a key")); },
                "The pairing record contains an invalid private key.");
    try {
        TLSIdentity::make(certificate, bytesOf("-----BEGIN RSA PRIVATE KEY-----AAAA-----END RSA PRIVATE KEY-----"));
        ADD_FAILURE() << "a broken key was accepted";
    } catch (const CelvioError& error) {
        EXPECT_EQ(error.kind(), CelvioError::Kind::pairing);
        EXPECT_TRUE(error.description().starts_with("Could not load the host private key: ")) << error.description();
    }
    // The device's key does not belong to the host certificate.
    expectError([&] { TLSIdentity::make(certificate, bytesOf(material.devicePrivateKeyPEM)); },
                "TLS: Could not create TLS identity from pairing record.");
}
