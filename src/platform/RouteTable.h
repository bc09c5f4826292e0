#pragma once

#include <string>

namespace platform {

// What the kernel's routing table says about the machine's network.
enum class RouteState {
    DefaultRoute, // a default route on a non-loopback interface: Internet reachable
    SubnetOnly,   // only routes to local subnets on non-loopback interfaces
    NoRoute,      // no usable route at all
    Unreadable    // the table could not be read
};

// Source of the routing table text (the format of /proc/net/route).
class IRouteTableSource {
public:
    virtual ~IRouteTableSource() = default;
    // Fills text with the table; false when it cannot be read.
    [[nodiscard]] virtual bool Read(std::string& text) const = 0;
};

// Reads /proc/net/route of the current network namespace.
class CProcRouteTable : public IRouteTableSource {
public:
    explicit CProcRouteTable(std::string path = "/proc/net/route");
    [[nodiscard]] bool Read(std::string& text) const override;

private:
    std::string m_path;
};

// Classifies a routing table in the /proc/net/route format.
RouteState ClassifyRouteTable(const std::string& text);

// Reads and classifies the table of the given source.
RouteState QueryRouteState(const IRouteTableSource& source);

} // namespace platform
