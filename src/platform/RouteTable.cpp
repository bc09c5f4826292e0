/*
 * Judges the network from the text of the kernel's routing table. A source supplies the text and
 * the classifier scans it line by line: a usable default route ends the scan at once, another
 * usable route is only remembered, and with neither the answer is no route. A failed read stays
 * distinct from an empty table.
 */
#include "platform/RouteTable.h"

#include <fstream>
#include <sstream>

namespace platform {
namespace {

constexpr unsigned long kRouteUp = 0x0001; // RTF_UP

} // namespace

CProcRouteTable::CProcRouteTable(std::string path) : m_path(std::move(path)) {}

bool CProcRouteTable::Read(std::string& text) const
{
    std::ifstream in(m_path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad())
        return false;
    text = content.str();
    return true;
}

RouteState ClassifyRouteTable(const std::string& text)
{
    std::istringstream lines(text);
    std::string line;
    bool subnet = false;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string iface, destination, gateway, flags, refCount, use, metric, mask;
        if (!(fields >> iface >> destination >> gateway >> flags >> refCount >> use >> metric >> mask))
            continue;
        // The header must be skipped by name: its "Flags" would parse as hexadecimal F, up bit
        // set, and count as a subnet route.
        if (iface == "Iface" || iface == "lo")
            continue; // header line, loopback routes
        unsigned long flagBits = 0;
        try {
            flagBits = std::stoul(flags, nullptr, 16);
        } catch (...) {
            continue;
        }
        if (!(flagBits & kRouteUp))
            continue;
        // A zero destination with a nonzero mask is not a default route.
        if (destination == "00000000" && mask == "00000000")
            return RouteState::DefaultRoute;
        subnet = true;
    }
    return subnet ? RouteState::SubnetOnly : RouteState::NoRoute;
}

RouteState QueryRouteState(const IRouteTableSource& source)
{
    std::string text;
    if (!source.Read(text))
        return RouteState::Unreadable;
    return ClassifyRouteTable(text);
}

} // namespace platform
