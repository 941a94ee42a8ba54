#include "pairing_records.hpp"
#include "scenario.hpp"

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace celvio::sim {
namespace {

struct X509Free {
    void operator()(X509* p) const noexcept { X509_free(p); }
};
struct PKeyFree {
    void operator()(EVP_PKEY* p) const noexcept { EVP_PKEY_free(p); }
};
struct BIOFree {
    void operator()(BIO* p) const noexcept { BIO_free(p); }
};
using Cert = std::unique_ptr<X509, X509Free>;
using PKey = std::unique_ptr<EVP_PKEY, PKeyFree>;
using Bio = std::unique_ptr<BIO, BIOFree>;

Bio pemBio(const std::string& pem) { return Bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()))); }

Cert parseCertificate(const std::string& pem) {
    auto bio = pemBio(pem);
    return Cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
}

PKey parsePrivateKey(const std::string& pem) {
    auto bio = pemBio(pem);
    return PKey(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
}

std::string parseError(const std::string& json) {
    try {
        parseScenario(json);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(no error)";
}

TEST(ScenarioTest, ParsesEveryField) {
    auto scenario = parseScenario(R"({
      "devices": [{
        "udid": "00008110-001A2B3C4D5E6F70",
        "attachments": [{"deviceID": 5, "connection": "Network"}, {"deviceID": 3, "connection": "USB"}],
        "paired": false,
        "privateKeyFormat": "pkcs8",
        "omitPairKeys": ["SystemBUID"],
        "connectResults": {"62078": 0, "1234": 3, "default": 6}
      }],
      "extraListEntries": [{"DeviceID": 7, "Big": 18446744073709551209, "Ratio": 0.5, "Flag": true,
                            "Properties": {"List": ["a", 1]}}],
      "faults": {"ListDevices": {"kind": "length", "length": 15},
                 "ReadPairRecord": {"kind": "binary"},
                 "Connect": {"kind": "hangup", "bytes": 3}}
    })");

    ASSERT_EQ(scenario.devices.size(), 1U);
    const auto& device = scenario.devices[0];
    EXPECT_EQ(device.udid, "00008110-001A2B3C4D5E6F70");
    ASSERT_EQ(device.attachments.size(), 2U);
    EXPECT_EQ(device.attachments[0].deviceID, 5);
    EXPECT_EQ(device.attachments[0].connectionType, "Network");
    EXPECT_EQ(device.attachments[1].deviceID, 3);
    EXPECT_EQ(device.attachments[1].connectionType, "USB");
    EXPECT_FALSE(device.paired);
    EXPECT_TRUE(device.pkcs8Key);
    EXPECT_EQ(device.omitPairKeys, std::vector<std::string>{"SystemBUID"});
    EXPECT_EQ(device.connectResults.at(62078), 0);
    EXPECT_EQ(device.connectResults.at(1234), 3);
    EXPECT_EQ(device.defaultConnectResult, 6);
    EXPECT_EQ(scenario.deviceByID(3), &device);
    EXPECT_EQ(scenario.deviceByID(4), nullptr);
    EXPECT_EQ(scenario.deviceByUDID("00008110-001A2B3C4D5E6F70"), &device);

    ASSERT_EQ(scenario.extraListEntries.size(), 1U);
    const PlistDict expected{
        {"DeviceID", PlistValue(7)},
        {"Big", PlistValue(std::int64_t{-407})},
        {"Ratio", PlistValue(0.5)},
        {"Flag", PlistValue(true)},
        {"Properties", PlistValue(PlistDict{{"List", PlistValue(PlistArray{PlistValue("a"), PlistValue(1)})}})},
    };
    EXPECT_EQ(scenario.extraListEntries[0], PlistValue(expected));

    ASSERT_EQ(scenario.faults.size(), 3U);
    EXPECT_EQ(scenario.faults.at("ListDevices").kind, Fault::Kind::length);
    EXPECT_EQ(scenario.faults.at("ListDevices").length, 15U);
    EXPECT_EQ(scenario.faults.at("ReadPairRecord").kind, Fault::Kind::binary);
    EXPECT_EQ(scenario.faults.at("Connect").kind, Fault::Kind::hangup);
    EXPECT_EQ(scenario.faults.at("Connect").bytes, 3U);
}

TEST(ScenarioTest, DefaultsForOptionalKeys) {
    auto scenario = parseScenario(R"({"devices": [{"udid": "A1"}]})");
    ASSERT_EQ(scenario.devices.size(), 1U);
    EXPECT_TRUE(scenario.devices[0].paired);
    EXPECT_FALSE(scenario.devices[0].pkcs8Key);
    EXPECT_TRUE(scenario.devices[0].attachments.empty());
    EXPECT_EQ(scenario.devices[0].defaultConnectResult, 0);
    EXPECT_TRUE(parseScenario("{}").devices.empty());
}

TEST(ScenarioTest, ErrorsNameTheKeyAndTheExpectation) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"([])", "scenario: expected an object"},
        {R"({"device": []})",
         "scenario: unknown key \"device\" (expected one of: devices, extraListEntries, faults)"},
        {R"({"devices": [{"attachments": []}]})", "devices[0]: missing \"udid\""},
        {R"({"devices": [{"udid": "A", "attachments": [{"deviceID": "5", "connection": "USB"}]}]})",
         "devices[0].attachments[0].deviceID: expected an integer"},
        {R"({"devices": [{"udid": "A", "paired": "yes"}]})", "devices[0].paired: expected true or false"},
        {R"({"devices": [{"udid": "A", "privateKeyFormat": "der"}]})",
         "devices[0].privateKeyFormat: expected \"pkcs1\" or \"pkcs8\", got \"der\""},
        {R"({"devices": [{"udid": "A", "connectResults": {"70000": 3}}]})",
         "devices[0].connectResults.70000: expected a port number 0-65535 or \"default\""},
        {R"({"devices": [{"udid": "A", "attachments": [{"deviceID": 1, "connection": "USB"}]},
                         {"udid": "B", "attachments": [{"deviceID": 1, "connection": "USB"}]}]})",
         "devices[1].attachments[0].deviceID: duplicate deviceID 1"},
        {R"({"extraListEntries": [{"DeviceID": null}]})",
         "extraListEntries[0].DeviceID: null has no property-list form"},
        {R"({"faults": {"Pair": {"kind": "silence"}}})",
         "faults: unknown request type \"Pair\" (expected ListDevices, ReadPairRecord or Connect)"},
        {R"({"faults": {"Connect": {"kind": "explode"}}})",
         "faults.Connect.kind: unknown fault \"explode\" (expected length, notDictionary, garbage, binary, "
         "silence, hangup or noResult)"},
        {R"({"faults": {"ListDevices": {"kind": "length"}}})", "faults.ListDevices: fault \"length\" needs \"length\""},
        {R"({"faults": {"Connect": {"kind": "hangup", "bytes": -1}}})",
         "faults.Connect.bytes: expected a non-negative integer"},
        {R"({"faults": {"ListDevices": {"kind": "noResult"}}})",
         "faults.ListDevices.kind: fault \"noResult\" applies only to \"Connect\""},
    };
    for (const auto& [json, message] : cases) {
        EXPECT_EQ(parseError(json), message) << json;
    }
    EXPECT_EQ(parseError("{").rfind("invalid JSON: ", 0), 0U);
}

TEST(ScenarioTest, ParsesLockdown) {
    auto scenario = parseScenario(R"({"devices": [{
      "udid": "A1",
      "lockdown": {
        "type": "com.example.other",
        "sessionSSL": false,
        "values": {"DeviceName": "Phone", "ChipID": 33056, "Families": [1, 2]},
        "domains": {"com.apple.mobile.battery": {"BatteryCurrentCapacity": 57, "HasBattery": true}},
        "services": {"com.example.echo": {"ssl": true}, "com.example.relay": {"kind": "relay"}},
        "errors": {"StartSession": "PasswordProtected", "GetValue:com.apple.mobile.battery": "InvalidDomain",
                   "StartService:com.example.relay": "ServiceProhibited"},
        "faults": {"noPort": true, "tls13Only": true, "closeMidTLSRead": "GetValue", "silentOn": "StopSession"}
      }
    }]})");
    ASSERT_EQ(scenario.devices.size(), 1U);
    const auto& lockdown = scenario.devices[0].lockdown;
    EXPECT_EQ(lockdown.type, std::optional<std::string>("com.example.other"));
    EXPECT_FALSE(lockdown.sessionSSL);
    const PlistDict values{
        {"DeviceName", PlistValue("Phone")},
        {"ChipID", PlistValue(33056)},
        {"Families", PlistValue(PlistArray{PlistValue(1), PlistValue(2)})},
    };
    EXPECT_EQ(lockdown.values, values);
    ASSERT_EQ(lockdown.domains.size(), 1U);
    const PlistDict battery{{"BatteryCurrentCapacity", PlistValue(57)}, {"HasBattery", PlistValue(true)}};
    EXPECT_EQ(lockdown.domains.at("com.apple.mobile.battery"), battery);
    ASSERT_EQ(lockdown.services.size(), 2U);
    EXPECT_EQ(lockdown.services.at("com.example.echo").kind, "echo");
    EXPECT_TRUE(lockdown.services.at("com.example.echo").ssl);
    EXPECT_EQ(lockdown.services.at("com.example.relay").kind, "relay");
    EXPECT_FALSE(lockdown.services.at("com.example.relay").ssl);
    EXPECT_EQ(lockdown.errors.size(), 3U);
    EXPECT_EQ(lockdown.errors.at("StartSession"), "PasswordProtected");
    EXPECT_EQ(lockdown.errors.at("GetValue:com.apple.mobile.battery"), "InvalidDomain");
    EXPECT_EQ(lockdown.errors.at("StartService:com.example.relay"), "ServiceProhibited");
    EXPECT_TRUE(lockdown.faults.noPort);
    EXPECT_FALSE(lockdown.faults.portOutOfRange);
    EXPECT_TRUE(lockdown.faults.tls13Only);
    EXPECT_EQ(lockdown.faults.closeMidTLSRead, "GetValue");
    EXPECT_EQ(lockdown.faults.silentOn, "StopSession");

    auto untyped = parseScenario(R"({"devices": [{"udid": "A1", "lockdown": {"type": null}}]})");
    EXPECT_FALSE(untyped.devices[0].lockdown.type.has_value());
}

TEST(ScenarioTest, LockdownDefaults) {
    for (const char* json : {R"({"devices": [{"udid": "A1"}]})", R"({"devices": [{"udid": "A1", "lockdown": {}}]})"}) {
        const auto scenario = parseScenario(json);
        const auto& lockdown = scenario.devices.at(0).lockdown;
        EXPECT_EQ(lockdown.type, std::optional<std::string>("com.apple.mobile.lockdown"));
        EXPECT_TRUE(lockdown.sessionSSL);
        EXPECT_TRUE(lockdown.values.empty());
        EXPECT_TRUE(lockdown.domains.empty());
        EXPECT_TRUE(lockdown.services.empty());
        EXPECT_TRUE(lockdown.errors.empty());
        EXPECT_FALSE(lockdown.faults.noPort);
        EXPECT_FALSE(lockdown.faults.portOutOfRange);
        EXPECT_FALSE(lockdown.faults.tls13Only);
        EXPECT_EQ(lockdown.faults.closeMidTLSRead, "");
        EXPECT_EQ(lockdown.faults.silentOn, "");
    }
}

TEST(ScenarioTest, DataAndDateValues) {
    auto scenario = parseScenario(R"({
      "devices": [{"udid": "A1", "lockdown": {
        "values": {"Blob": {"$data": "AAH/gA=="}, "Unpadded": {"$data": "AAH/gA"}, "Empty": {"$data": ""}},
        "domains": {"com.apple.mobile.battery": {"Updated": {"$date": 737242200.5}, "Nested": [{"$date": -1}]}}
      }}],
      "extraListEntries": [{"Data": {"$data": "TWFu"}, "When": {"$date": 0}}]
    })");
    const auto& lockdown = scenario.devices.at(0).lockdown;
    EXPECT_EQ(lockdown.values.at("Blob"), PlistValue(Bytes{0x00, 0x01, 0xFF, 0x80}));
    EXPECT_EQ(lockdown.values.at("Unpadded"), PlistValue(Bytes{0x00, 0x01, 0xFF, 0x80}));
    EXPECT_EQ(lockdown.values.at("Empty"), PlistValue(Bytes{}));
    const auto& battery = lockdown.domains.at("com.apple.mobile.battery");
    EXPECT_EQ(battery.at("Updated"), PlistValue(PlistDate{737242200.5}));
    EXPECT_EQ(battery.at("Nested"), PlistValue(PlistArray{PlistValue(PlistDate{-1})}));
    ASSERT_EQ(scenario.extraListEntries.size(), 1U);
    const PlistDict entry{{"Data", PlistValue(Bytes{'M', 'a', 'n'})}, {"When", PlistValue(PlistDate{0})}};
    EXPECT_EQ(scenario.extraListEntries[0], PlistValue(entry));
}

TEST(ScenarioTest, LockdownErrorsNameTheKeyAndTheExpectation) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"devices": [{"udid": "A", "lockdown": {"sessionSsl": true}}]})",
         "devices[0].lockdown: unknown key \"sessionSsl\" (expected one of: type, sessionSSL, values, domains, "
         "services, errors, faults)"},
        {R"({"devices": [{"udid": "A", "lockdown": {"type": 3}}]})",
         "devices[0].lockdown.type: expected a string or null"},
        {R"({"devices": [{"udid": "A", "lockdown": {"values": [1]}}]})",
         "devices[0].lockdown.values: expected an object"},
        {R"({"devices": [{"udid": "A", "lockdown": {"domains": {"d": {"$data": "AA=="}}}}]})",
         "devices[0].lockdown.domains.d: expected an object"},
        {R"({"devices": [{"udid": "A", "lockdown": {"services": {"s": {"ssl": "yes"}}}}]})",
         "devices[0].lockdown.services.s.ssl: expected true or false"},
        {R"({"devices": [{"udid": "A", "lockdown": {"services": {"s": {"kind": ""}}}}]})",
         "devices[0].lockdown.services.s.kind: expected a non-empty string"},
        {R"({"devices": [{"udid": "A", "lockdown": {"errors": {"Pair": "X"}}}]})",
         "devices[0].lockdown.errors: unknown request \"Pair\" (expected QueryType, StartSession, GetValue, "
         "StartService or StopSession, or GetValue:<domain> or StartService:<service>)"},
        {R"({"devices": [{"udid": "A", "lockdown": {"errors": {"QueryType:x": "X"}}}]})",
         "devices[0].lockdown.errors: unknown request \"QueryType:x\" (expected QueryType, StartSession, GetValue, "
         "StartService or StopSession, or GetValue:<domain> or StartService:<service>)"},
        {R"({"devices": [{"udid": "A", "lockdown": {"errors": {"GetValue": ""}}}]})",
         "devices[0].lockdown.errors.GetValue: expected a non-empty string"},
        {R"({"devices": [{"udid": "A", "lockdown": {"faults": {"silentOn": "Hello"}}}]})",
         "devices[0].lockdown.faults.silentOn: unknown request \"Hello\" (expected \"\", QueryType, StartSession, "
         "GetValue, StartService or StopSession)"},
        {R"({"devices": [{"udid": "A", "lockdown": {"faults": {"noPort": true, "portOutOfRange": true}}}]})",
         "devices[0].lockdown.faults: \"noPort\" and \"portOutOfRange\" exclude each other"},
        {R"({"devices": [{"udid": "A", "lockdown": {"faults": {"silentOn": "GetValue", "closeMidTLSRead": "GetValue"}}}]})",
         "devices[0].lockdown.faults: \"closeMidTLSRead\" and \"silentOn\" name the same request"},
        {R"({"devices": [{"udid": "A", "lockdown": {"values": {"K": {"$data": "A==="}}}}]})",
         "devices[0].lockdown.values.K.$data: expected base64 text"},
        {R"({"devices": [{"udid": "A", "lockdown": {"values": {"K": {"$data": "AB"}}}}]})",
         "devices[0].lockdown.values.K.$data: expected base64 text"},
        {R"({"extraListEntries": [{"K": {"$data": 5}}]})", "extraListEntries[0].K.$data: expected base64 text"},
        {R"({"extraListEntries": [{"K": {"$date": "2024-05-12"}}]})",
         "extraListEntries[0].K.$date: expected a number of seconds since 2001-01-01"},
        {R"({"extraListEntries": [{"K": {"$date": 0, "Other": 1}}]})",
         "extraListEntries[0].K: \"$data\" or \"$date\" must be the object's only key"},
    };
    for (const auto& [json, message] : cases) {
        EXPECT_EQ(parseError(json), message) << json;
    }
}

TEST(ScenarioTest, ParsesRelay) {
    auto scenario = parseScenario(R"({"devices": [{
      "udid": "A1",
      "lockdown": {"services": {"com.apple.mobile.diagnostics_relay": {"kind": "relay"}}},
      "relay": {
        "entries": {"IOPMPowerSource": {"DesignCapacity": 3200, "InstantAmperage": 18446744073709551209,
                                        "BatteryData": {"ManufactureDate": {"$data": "TWFu"}}},
                    "AppleSmartBattery": {}},
        "faults": {"status": "Failure", "dropAfter": 2, "notStartable": true}
      }
    }]})");
    const auto& relay = scenario.devices.at(0).relay;
    ASSERT_EQ(relay.entries.size(), 2U);
    const PlistDict power{
        {"DesignCapacity", PlistValue(3200)},
        {"InstantAmperage", PlistValue(-407)},
        {"BatteryData", PlistValue(PlistDict{{"ManufactureDate", PlistValue(Bytes{'M', 'a', 'n'})}})},
    };
    EXPECT_EQ(relay.entries.at("IOPMPowerSource"), power);
    EXPECT_TRUE(relay.entries.at("AppleSmartBattery").empty());
    EXPECT_EQ(relay.faults.status, "Failure");
    EXPECT_EQ(relay.faults.dropAfter, 2U);
    EXPECT_TRUE(relay.faults.notStartable);

    for (const char* json : {R"({"devices": [{"udid": "A1"}]})", R"({"devices": [{"udid": "A1", "relay": {}}]})"}) {
        const auto defaults = parseScenario(json);
        const auto& empty = defaults.devices.at(0).relay;
        EXPECT_TRUE(empty.entries.empty());
        EXPECT_EQ(empty.faults.status, "");
        EXPECT_EQ(empty.faults.dropAfter, 0U);
        EXPECT_FALSE(empty.faults.notStartable);
    }
}

TEST(ScenarioTest, RelayErrorsNameTheKeyAndTheExpectation) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"devices": [{"udid": "A", "relay": {"entry": {}}}]})",
         "devices[0].relay: unknown key \"entry\" (expected one of: entries, faults)"},
        {R"({"devices": [{"udid": "A", "relay": {"entries": {"IOPMPowerSource": [1]}}}]})",
         "devices[0].relay.entries.IOPMPowerSource: expected an object"},
        {R"({"devices": [{"udid": "A", "relay": {"entries": {"": {}}}}]})",
         "devices[0].relay.entries: an entry name must not be empty"},
        {R"({"devices": [{"udid": "A", "relay": {"faults": {"drop": 1}}}]})",
         "devices[0].relay.faults: unknown key \"drop\" (expected one of: status, dropAfter, notStartable)"},
        {R"({"devices": [{"udid": "A", "relay": {"faults": {"status": "Success"}}}]})",
         "devices[0].relay.faults.status: \"Success\" is no fault (leave \"status\" out)"},
        {R"({"devices": [{"udid": "A", "relay": {"faults": {"dropAfter": -1}}}]})",
         "devices[0].relay.faults.dropAfter: expected a non-negative integer"},
        {R"({"devices": [{"udid": "A", "relay": {"faults": {"notStartable": 1}}}]})",
         "devices[0].relay.faults.notStartable: expected true or false"},
        {R"({"devices": [{"udid": "A", "lockdown": {"services": {"s": {}}}, "relay": {"faults": {"notStartable": true}}}]})",
         "devices[0].relay.faults.notStartable: needs a service of kind \"relay\" in lockdown.services"},
    };
    for (const auto& [json, message] : cases) {
        EXPECT_EQ(parseError(json), message) << json;
    }
}

TEST(ScenarioTest, LoadPrefixesThePath) {
    auto path = std::filesystem::temp_directory_path() / ("celvio-sim-test-" + std::to_string(::getpid()) + ".json");
    {
        std::ofstream out(path);
        out << R"({"devices": [{"udid": 7}]})";
    }
    try {
        loadScenario(path.string());
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), path.string() + ": devices[0].udid: expected a string");
    }
    std::filesystem::remove(path);

    try {
        loadScenario("/nonexistent/celvio.json");
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "/nonexistent/celvio.json: cannot open: No such file or directory");
    }
}

TEST(ScenarioTest, EveryShippedScenarioParses) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(CELVIO_SIM_SCENARIO_DIR)) {
        if (entry.path().extension() != ".json") continue;
        ++count;
        EXPECT_NO_THROW(loadScenario(entry.path().string())) << entry.path();
    }
    EXPECT_GE(count, 4);

    auto twice = loadScenario(std::string(CELVIO_SIM_SCENARIO_DIR) + "/listed-twice.json");
    ASSERT_EQ(twice.devices.size(), 1U);
    ASSERT_EQ(twice.devices[0].attachments.size(), 2U);
    EXPECT_EQ(twice.devices[0].attachments[0].connectionType, "Network");
    EXPECT_EQ(twice.devices[0].attachments[0].deviceID, 5);
    EXPECT_EQ(twice.devices[0].attachments[1].connectionType, "USB");
    EXPECT_EQ(twice.devices[0].attachments[1].deviceID, 3);

    auto two = loadScenario(std::string(CELVIO_SIM_SCENARIO_DIR) + "/two-devices.json");
    ASSERT_EQ(two.devices.size(), 2U);
    EXPECT_EQ(two.devices[0].lockdown.values.at("ProductType"), PlistValue("iPhone15,2"));
    EXPECT_EQ(two.devices[0].lockdown.domains.at("com.apple.mobile.battery").at("BatteryCurrentCapacity"),
              PlistValue(57));
    EXPECT_FALSE(two.devices[0].lockdown.services.empty());
    EXPECT_EQ(two.devices[0].lockdown.services.at("com.apple.mobile.diagnostics_relay").kind, "relay");
    const auto& power = two.devices[0].relay.entries.at("IOPMPowerSource");
    EXPECT_EQ(power.at("DesignCapacity"), PlistValue(3200));
    EXPECT_EQ(power.at("InstantAmperage"), PlistValue(-407));
    // The iPad answers only the second request.
    EXPECT_EQ(two.devices[1].relay.entries.count("IOPMPowerSource"), 0U);
    EXPECT_EQ(two.devices[1].relay.entries.count("AppleSmartBattery"), 1U);

    auto relay = loadScenario(std::string(CELVIO_SIM_SCENARIO_DIR) + "/relay-faults.json");
    ASSERT_EQ(relay.devices.size(), 6U);
    EXPECT_EQ(relay.devices[1].relay.faults.status, "Failure");
    EXPECT_EQ(relay.devices[2].relay.faults.dropAfter, 1U);
    EXPECT_TRUE(relay.devices[3].relay.faults.notStartable);
    EXPECT_EQ(relay.devices[4].lockdown.errors.at("GetValue:com.apple.mobile.battery"), "InvalidDomain");
    EXPECT_EQ(relay.devices[5].relay.entries.at("IOPMPowerSource").at("CurrentCapacity"),
              PlistValue(std::numeric_limits<std::int64_t>::max()));
}

TEST(PairingMaterialTest, CertificatesAndKeysBelongTogether) {
    const auto& material = pairingMaterial("00008110-001A2B3C4D5E6F70", false);
    auto root = parseCertificate(material.rootCertificatePEM);
    auto host = parseCertificate(material.hostCertificatePEM);
    auto device = parseCertificate(material.deviceCertificatePEM);
    ASSERT_TRUE(root && host && device);

    auto hostKey = parsePrivateKey(material.hostPrivateKeyPEM);
    auto deviceKey = parsePrivateKey(material.devicePrivateKeyPEM);
    auto rootKey = parsePrivateKey(material.rootPrivateKeyPEM);
    ASSERT_TRUE(hostKey && deviceKey && rootKey);
    EXPECT_EQ(EVP_PKEY_get_bits(hostKey.get()), 2048);
    EXPECT_EQ(X509_check_private_key(host.get(), hostKey.get()), 1);
    EXPECT_EQ(X509_check_private_key(device.get(), deviceKey.get()), 1);
    EXPECT_EQ(X509_check_private_key(root.get(), rootKey.get()), 1);

    EVP_PKEY* rootPublic = X509_get0_pubkey(root.get());
    EXPECT_EQ(X509_verify(root.get(), rootPublic), 1);
    EXPECT_EQ(X509_verify(host.get(), rootPublic), 1);
    EXPECT_EQ(X509_verify(device.get(), rootPublic), 1);
    EXPECT_EQ(X509_verify(device.get(), X509_get0_pubkey(host.get())), 0);

    EXPECT_EQ(X509_get_version(device.get()), X509_VERSION_3);
    int days = 0;
    int seconds = 0;
    ASSERT_EQ(ASN1_TIME_diff(&days, &seconds, X509_get0_notBefore(device.get()), X509_get0_notAfter(device.get())), 1);
    EXPECT_EQ(days, 3650);

    const std::regex uuid("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");
    EXPECT_TRUE(std::regex_match(material.hostID, uuid)) << material.hostID;
    EXPECT_TRUE(std::regex_match(material.systemBUID, uuid)) << material.systemBUID;
    EXPECT_NE(material.hostID, material.systemBUID);
}

TEST(PairingMaterialTest, HostKeyFormats) {
    const auto& pkcs1 = pairingMaterial("00008101-000E1D2C3B4A5968", false);
    const auto& pkcs8 = pairingMaterial("00008101-000E1D2C3B4A5968", true);
    EXPECT_EQ(pkcs1.hostPrivateKeyPEM.rfind("-----BEGIN RSA PRIVATE KEY-----\n", 0), 0U);
    EXPECT_EQ(pkcs8.hostPrivateKeyPEM.rfind("-----BEGIN PRIVATE KEY-----\n", 0), 0U);

    // The formats differ only in the wrapping of the same key.
    auto key1 = parsePrivateKey(pkcs1.hostPrivateKeyPEM);
    auto key8 = parsePrivateKey(pkcs8.hostPrivateKeyPEM);
    ASSERT_TRUE(key1 && key8);
    EXPECT_EQ(EVP_PKEY_eq(key1.get(), key8.get()), 1);
    auto host8 = parseCertificate(pkcs8.hostCertificatePEM);
    ASSERT_TRUE(host8);
    EXPECT_EQ(X509_check_private_key(host8.get(), key8.get()), 1);
}

TEST(PairingMaterialTest, MadeOncePerDeviceAndFormat) {
    const auto& first = pairingMaterial("a1b2c3d4e5f60718293a4b5c6d7e8f9012345678", false);
    const auto& again = pairingMaterial("a1b2c3d4e5f60718293a4b5c6d7e8f9012345678", false);
    const auto& other = pairingMaterial("00008030-000A11B22C33D44E", false);
    EXPECT_EQ(&first, &again);
    EXPECT_NE(&first, &other);
    EXPECT_NE(first.hostID, other.hostID);
    EXPECT_NE(first.rootCertificatePEM, other.rootCertificatePEM);
}

TEST(PairingMaterialTest, RecordHoldsTheMaterial) {
    const auto& material = pairingMaterial("00008110-001A2B3C4D5E6F70", false);
    auto record = pairingRecord(material);
    auto pem = [](const std::string& text) { return PlistValue(Bytes(text.begin(), text.end())); };
    EXPECT_EQ(record.at("HostID"), PlistValue(material.hostID));
    EXPECT_EQ(record.at("SystemBUID"), PlistValue(material.systemBUID));
    EXPECT_EQ(record.at("HostCertificate"), pem(material.hostCertificatePEM));
    EXPECT_EQ(record.at("HostPrivateKey"), pem(material.hostPrivateKeyPEM));
    EXPECT_EQ(record.at("DeviceCertificate"), pem(material.deviceCertificatePEM));
    EXPECT_EQ(record.at("RootCertificate"), pem(material.rootCertificatePEM));
    EXPECT_EQ(record.at("RootPrivateKey"), pem(material.rootPrivateKeyPEM));
    ASSERT_NE(record.at("WiFiMACAddress").get<std::string>(), nullptr);
    EXPECT_TRUE(std::regex_match(*record.at("WiFiMACAddress").get<std::string>(),
                                 std::regex("([0-9a-f]{2}:){5}[0-9a-f]{2}")));
    EXPECT_EQ(record.size(), 8U);
}

}  // namespace
}  // namespace celvio::sim
