#include "lockdown/openssl_handles.hpp"
#include "pairing_records.hpp"
#include "scenario.hpp"

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace celvio::sim {
namespace {

OpenSSLPtr<X509> parseCertificate(const std::string& pem) {
    OpenSSLPtr<BIO> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    return OpenSSLPtr<X509>(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
}

OpenSSLPtr<EVP_PKEY> parsePrivateKey(const std::string& pem) {
    OpenSSLPtr<BIO> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    return OpenSSLPtr<EVP_PKEY>(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
}

TEST(ScenarioTest, ParsesAFullScenario) {
    const auto scenario = parseScenario(R"({
      "devices": [{
        "udid": "00008110-001A2B3C4D5E6F70",
        "attachments": [{"deviceID": 5, "connection": "Network"}, {"deviceID": 3, "connection": "USB"}],
        "paired": false,
        "privateKeyFormat": "pkcs8",
        "connectResults": {"1234": 3, "default": 6},
        "lockdown": {
          "type": null,
          "sessionSSL": false,
          "values": {"DeviceName": "Phone", "Blob": {"$data": "AAH/gA=="}},
          "domains": {"com.apple.mobile.battery": {"Updated": {"$date": 737242200.5}}},
          "services": {"com.apple.mobile.diagnostics_relay": {"kind": "relay", "ssl": true}},
          "errors": {"GetValue:com.apple.mobile.battery": "InvalidDomain"},
          "faults": {"tls13Only": true, "silentOn": "StopSession", "lateOn": "GetValue:com.apple.mobile.battery",
                     "lateBy": 600}
        },
        "relay": {
          "entries": {"IOPMPowerSource": {"InstantAmperage": 18446744073709551209}},
          "faults": {"status": "Failure", "dropAfter": 2, "notStartable": true}
        }
      }],
      "extraListEntries": [{"DeviceID": 7, "Flag": true}],
      "faults": {"ListDevices": {"kind": "length", "length": 15}, "Connect": {"kind": "hangup", "bytes": 3},
                 "ReadPairRecord": {"kind": "slow", "interval": 20}}
    })");

    ASSERT_EQ(scenario.devices.size(), 1U);
    const auto& device = scenario.devices[0];
    ASSERT_EQ(device.attachments.size(), 2U);
    EXPECT_EQ(device.attachments[0].deviceID, 5);
    EXPECT_EQ(device.attachments[0].connectionType, "Network");
    EXPECT_EQ(scenario.deviceByID(3), &device);
    EXPECT_FALSE(device.paired);
    EXPECT_TRUE(device.pkcs8Key);
    EXPECT_EQ(device.connectResults.at(1234), 3);
    EXPECT_EQ(device.defaultConnectResult, 6);

    const auto& lockdown = device.lockdown;
    EXPECT_FALSE(lockdown.type.has_value());
    EXPECT_FALSE(lockdown.sessionSSL);
    const PlistDict values{{"DeviceName", PlistValue("Phone")}, {"Blob", PlistValue(Bytes{0x00, 0x01, 0xFF, 0x80})}};
    EXPECT_EQ(lockdown.values, values);
    EXPECT_EQ(lockdown.domains.at("com.apple.mobile.battery").at("Updated"), PlistValue(PlistDate{737242200.5}));
    EXPECT_EQ(lockdown.services.at("com.apple.mobile.diagnostics_relay").kind, "relay");
    EXPECT_TRUE(lockdown.services.at("com.apple.mobile.diagnostics_relay").ssl);
    EXPECT_EQ(lockdown.errors.at("GetValue:com.apple.mobile.battery"), "InvalidDomain");
    EXPECT_TRUE(lockdown.faults.tls13Only);
    EXPECT_EQ(lockdown.faults.silentOn, "StopSession");
    EXPECT_EQ(lockdown.faults.lateOn, "GetValue:com.apple.mobile.battery");
    EXPECT_EQ(lockdown.faults.lateBy, 600U);

    // Beyond the signed range the bit pattern is kept, as property lists do.
    EXPECT_EQ(device.relay.entries.at("IOPMPowerSource").at("InstantAmperage"), PlistValue(-407));
    EXPECT_EQ(device.relay.faults.status, "Failure");
    EXPECT_EQ(device.relay.faults.dropAfter, 2U);
    EXPECT_TRUE(device.relay.faults.notStartable);

    ASSERT_EQ(scenario.extraListEntries.size(), 1U);
    const PlistDict entry{{"DeviceID", PlistValue(7)}, {"Flag", PlistValue(true)}};
    EXPECT_EQ(scenario.extraListEntries[0], PlistValue(entry));
    EXPECT_EQ(scenario.faults.at("ListDevices").kind, Fault::Kind::length);
    EXPECT_EQ(scenario.faults.at("ListDevices").length, 15U);
    EXPECT_EQ(scenario.faults.at("Connect").kind, Fault::Kind::hangup);
    EXPECT_EQ(scenario.faults.at("Connect").bytes, 3U);
    EXPECT_EQ(scenario.faults.at("ReadPairRecord").kind, Fault::Kind::slow);
    EXPECT_EQ(scenario.faults.at("ReadPairRecord").interval, 20U);
}

TEST(ScenarioTest, ErrorsNameTheFileTheKeyAndTheExpectation) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"device": []})", "scenario: unknown key \"device\" (expected one of: devices, extraListEntries, faults)"},
        {R"({"devices": [{"udid": "A", "attachments": [{"deviceID": "5", "connection": "USB"}]}]})",
         "devices[0].attachments[0].deviceID: expected an integer"},
        {R"({"devices": [{"attachments": []}]})", "devices[0]: missing \"udid\""},
        {R"({"devices": [{"udid": "A", "attachments": [{"deviceID": 1, "connection": "USB"}]},
                         {"udid": "B", "attachments": [{"deviceID": 1, "connection": "USB"}]}]})",
         "devices[1].attachments[0].deviceID: duplicate deviceID 1"},
        {R"({"faults": {"Connect": {"kind": "explode"}}})",
         "faults.Connect.kind: unknown fault \"explode\" (expected length, notDictionary, garbage, binary, "
         "silence, hangup, noResult or slow)"},
        {R"({"faults": {"Connect": {"kind": "silence", "interval": 5}}})",
         "faults.Connect: \"interval\" applies only to the fault \"slow\""},
        {R"({"devices": [{"udid": "A", "lockdown": {"faults": {"lateOn": "GetVal:x"}}}]})",
         "devices[0].lockdown.faults.lateOn: unknown request \"GetVal:x\" (expected \"\", QueryType, StartSession, "
         "GetValue, StartService or StopSession)"},
        {R"({"devices": [{"udid": "A", "relay": {"faults": {"status": "Success"}}}]})",
         "devices[0].relay.faults.status: \"Success\" is no fault (leave \"status\" out)"},
        {R"({"devices": [{"udid": "A", "lockdown": {"values": {"K": {"$data": "A==="}}}}]})",
         "devices[0].lockdown.values.K.$data: expected base64 text"},
    };
    // Through a file, so that every message also carries the path.
    const auto path =
        std::filesystem::temp_directory_path() / ("celvio-sim-test-" + std::to_string(::getpid()) + ".json");
    for (const auto& [json, message] : cases) {
        std::ofstream(path) << json;
        try {
            loadScenario(path.string());
            ADD_FAILURE() << "no error for " << json;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), path.string() + ": " + message);
        }
    }
    std::filesystem::remove(path);
}

TEST(ScenarioTest, EveryShippedScenarioParses) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(CELVIO_SIM_SCENARIO_DIR)) {
        if (entry.path().extension() != ".json") continue;
        ++count;
        EXPECT_NO_THROW(loadScenario(entry.path().string())) << entry.path();
    }
    EXPECT_GE(count, 4);
}

TEST(PairingMaterialTest, CertificatesAndKeysBelongTogether) {
    const auto& material = pairingMaterial("00008110-001A2B3C4D5E6F70", false);
    auto root = parseCertificate(material.rootCertificatePEM);
    auto host = parseCertificate(material.hostCertificatePEM);
    auto device = parseCertificate(material.deviceCertificatePEM);
    auto rootKey = parsePrivateKey(material.rootPrivateKeyPEM);
    auto hostKey = parsePrivateKey(material.hostPrivateKeyPEM);
    auto deviceKey = parsePrivateKey(material.devicePrivateKeyPEM);
    ASSERT_TRUE(root && host && device && rootKey && hostKey && deviceKey);
    EXPECT_EQ(X509_check_private_key(root.get(), rootKey.get()), 1);
    EXPECT_EQ(X509_check_private_key(host.get(), hostKey.get()), 1);
    EXPECT_EQ(X509_check_private_key(device.get(), deviceKey.get()), 1);

    EVP_PKEY* rootPublic = X509_get0_pubkey(root.get());
    EXPECT_EQ(X509_verify(host.get(), rootPublic), 1);
    EXPECT_EQ(X509_verify(device.get(), rootPublic), 1);
    EXPECT_EQ(X509_verify(device.get(), X509_get0_pubkey(host.get())), 0);
}

TEST(PairingMaterialTest, HostKeyFormatsWrapTheSameKey) {
    const auto& pkcs1 = pairingMaterial("00008101-000E1D2C3B4A5968", false);
    const auto& pkcs8 = pairingMaterial("00008101-000E1D2C3B4A5968", true);
    EXPECT_EQ(pkcs1.hostPrivateKeyPEM.rfind("-----BEGIN RSA PRIVATE KEY-----\n", 0), 0U);
    EXPECT_EQ(pkcs8.hostPrivateKeyPEM.rfind("-----BEGIN PRIVATE KEY-----\n", 0), 0U);
    auto key1 = parsePrivateKey(pkcs1.hostPrivateKeyPEM);
    auto key8 = parsePrivateKey(pkcs8.hostPrivateKeyPEM);
    ASSERT_TRUE(key1 && key8);
    EXPECT_EQ(EVP_PKEY_eq(key1.get(), key8.get()), 1);
}

TEST(PairingMaterialTest, MadeOncePerDeviceAndFormat) {
    const auto& first = pairingMaterial("00008110-001A2B3C4D5E6F70", false);
    EXPECT_EQ(&pairingMaterial("00008110-001A2B3C4D5E6F70", false), &first);
    EXPECT_NE(&pairingMaterial("00008110-001A2B3C4D5E6F70", true), &first);
}

}  // namespace
}  // namespace celvio::sim
