/*
 * Tests the conversion of an interface listing into NIC records, the IPv4 text parser, and, when
 * run as root, the live enumeration inside private network namespaces. The first two tests are
 * pure: collect_nic_infos gets a hand-built list of InterfaceEntry values, and its records and the
 * Info lines captured by NetLogCapture are compared with expected ones. The namespace test builds
 * veth links and addresses first, then enumerates and binds inside namespace "a" and enumerates
 * again inside "b".
 */
#include "net/nic_manager.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "net/ipv4_address.hpp"
#include "net/net_commands.hpp"
#include "net/tavuro_comm.hpp"
#include "support/net_log_capture.hpp"
#include "support/net_namespaces.hpp"

namespace tavuro {
// Found by the vector comparisons below.
bool operator==(const NicInfo& a, const NicInfo& b) {
    // All four fields take part, so EXPECT_EQ on two vectors compares both the content and the
    // order of the records.
    return a.name == b.name && a.ip == b.ip && a.netmask == b.netmask && a.broadcast == b.broadcast;
}
}  // namespace tavuro

namespace {

using tavuro::NicInfo;
using tavuro::mylog::Level;
using tavuro::net::collect_nic_infos;
using tavuro::net::InterfaceAddress;
using tavuro::net::InterfaceEntry;
using tavuro::net::parse_ipv4;
using tavuro::test::NetLogCapture;
using tavuro::test::NetNamespaces;

// The parse result is dereferenced without a check, so every literal passed here must be a valid
// dotted quad.
InterfaceAddress at(const char* ip, int prefix) {
    return {*parse_ipv4(ip), prefix};
}

TEST(NicListing, OneRecordPerIpv4AddressOfUsableInterfaces) {
    NetLogCapture log;
    // Fields in order, as the log lines below show: name, friendly name, loopback flag, up flag,
    // IPv4 addresses with prefix lengths.
    const std::vector<InterfaceEntry> listing = {
        {"lo", "", true, true, {at("127.0.0.1", 8)}},
        {"eth0", "", false, true, {at("192.168.1.20", 24), at("10.1.2.3", 32)}},
        {"eth1", "", false, false, {at("172.16.0.5", 16)}},
        {"wlan0", "Wireless card", false, true, {at("10.0.0.7", 31), at("10.9.9.9", 0)}},
        {"v6only", "", false, true, {}},
    };
    const std::vector<NicInfo> expected = {
        {"eth0", "192.168.1.20", "255.255.255.0", "192.168.1.255"},
        {"eth0", "10.1.2.3", "255.255.255.255", "10.1.2.3"},
        {"Wireless card", "10.0.0.7", "255.255.255.254", "10.0.0.7"},
        {"Wireless card", "10.9.9.9", "0.0.0.0", "255.255.255.255"},
    };
    EXPECT_EQ(collect_nic_infos(listing), expected);
    // Every interface gets a "NIC" line, the skipped ones too. Only two of the "nic added" lines
    // are checked word for word.
    for (const char* line :
         {"NIC name=lo fname= loopback=true up=true", "NIC name=eth0 fname= loopback=false up=true",
          "NIC name=eth1 fname= loopback=false up=false",
          "NIC name=wlan0 fname=Wireless card loopback=false up=true",
          "NIC name=v6only fname= loopback=false up=true",
          "(nic added ip=192.168.1.20 netmask=255.255.255.0 broadcast=192.168.1.255)",
          "(nic added ip=10.9.9.9 netmask=0.0.0.0 broadcast=255.255.255.255)"}) {
        EXPECT_TRUE(log.has(Level::Info, line)) << line;
    }
    // One "nic added" line per record, so skipped interfaces log none.
    EXPECT_EQ(log.starting_with("(nic added").size(), 4u);
    // An empty listing yields no records.
    EXPECT_TRUE(collect_nic_infos({}).empty());
}

TEST(NicListing, Ipv4Texts) {
    struct Case {
        const char* text;
        bool valid;
    };
    // Leading zeros in any octet, surrounding spaces, octets above 255, empty octets and anything
    // but four octets are all refused.
    const Case cases[] = {
        {"0.0.0.0", true},      {"255.255.255.255", true}, {"10.213.1.1", true}, {"256.1.1.1", false},
        {"1.2.3", false},       {"1.2.3.4.5", false},      {" 1.2.3.4", false},  {"1.2.3.4 ", false},
        {"1..3.4", false},      {"a.b.c.d", false},        {"", false},          {"0001.2.3.4", false},
        {"10.213.01.1", false}, {"1.2.3.00", false}};
    for (const auto& c : cases) {
        auto parsed = parse_ipv4(c.text);
        EXPECT_EQ(parsed.has_value(), c.valid) << c.text;
        // Valid texts have no leading zeros, so formatting the parsed value must give back exactly
        // the input.
        if (parsed) {
            EXPECT_EQ(tavuro::net::ipv4_text(*parsed), c.text);
        }
    }
}

// The real listing, in a namespace of the test's own with known cards.
TEST(NicListing, ListsTheSystemsInterfaces) {
    // Creating namespaces and links needs root, so without it the test is skipped rather than
    // failed.
    if (!NetNamespaces::running_as_root()) GTEST_SKIP() << NetNamespaces::NEEDS_ROOT;
    std::string why;
    // Namespaces "a" and "b"; on failure `why` holds the reason printed by the assert.
    auto hosts = NetNamespaces::create({"a", "b"}, why);
    ASSERT_TRUE(hosts) << why;
    // One veth pair: ab0 in namespace a, ba0 in namespace b.
    ASSERT_TRUE(hosts->link("a", "ab0", "b", "ba0"));
    ASSERT_TRUE(hosts->add_address("a", "ab0", "10.213.5.1/24"));
    ASSERT_TRUE(hosts->add_address("a", "ab0", "10.213.5.9/32"));
    // A labelled address is the card's own: listed and bound under the card's name.
    ASSERT_TRUE(hosts->ip("a", "addr add 10.213.7.1/24 dev ab0 label ab0:1"));
    // A card without carrier (its peer is down) is not up.
    ASSERT_TRUE(hosts->ip("a", "link add x0 type veth peer name x1"));
    // Only x0 is set up; x1 stays down, which is what leaves x0 without carrier.
    ASSERT_TRUE(hosts->ip("a", "link set x0 up"));
    ASSERT_TRUE(hosts->add_address("a", "x0", "10.213.6.1/24"));

    NetLogCapture log;
    // Starts as an error so the assert fails if the lambda never ran.
    tavuro::Result<std::vector<NicInfo>> nics = tavuro::make_error("not run");
    // The lambda runs inside namespace a, so only a's cards are seen.
    hosts->in("a", [&] { nics = tavuro::net::enumerate_nics(); });
    ASSERT_TRUE(nics) << nics.error();
    // All three addresses of ab0, the labelled one included, come under ab0. x0's address gives no
    // record because x0 is not up.
    EXPECT_EQ(nics.value(), (std::vector<NicInfo>{{"ab0", "10.213.5.1", "255.255.255.0", "10.213.5.255"},
                                                  {"ab0", "10.213.5.9", "255.255.255.255", "10.213.5.9"},
                                                  {"ab0", "10.213.7.1", "255.255.255.0", "10.213.7.255"}}));
    // The labelled address does not produce a second listing line for ab0.
    EXPECT_EQ(log.starting_with("NIC name=ab0").size(), 1u);
    tavuro::Result<std::unique_ptr<tavuro::net::TavuroSocket>> bound = tavuro::make_error("not run");
    // Binding to the labelled address must work inside the same namespace.
    hosts->in("a", [&] { bound = tavuro::net::TavuroSocket::create("10.213.7.1", "", 1, 6633); });
    EXPECT_TRUE(bound) << bound.error();
    EXPECT_TRUE(log.has(Level::Info, "NIC name=lo fname= loopback=true up=true"));
    EXPECT_TRUE(log.has(Level::Info, "NIC name=x0 fname= loopback=false up=false"));
    EXPECT_TRUE(log.has(Level::Info, "NIC name=x1 fname= loopback=false up=false"));

    // Only IPv6 (link-local) on b's card: its line, no record.
    hosts->in("b", [&] { nics = tavuro::net::enumerate_nics(); });
    // Enumeration succeeds but yields an empty list.
    ASSERT_TRUE(nics);
    EXPECT_TRUE(nics.value().empty());
    // ba0 still gets its line, reported as up.
    EXPECT_TRUE(log.has(Level::Info, "NIC name=ba0 fname= loopback=false up=true"));
}

}  // namespace
