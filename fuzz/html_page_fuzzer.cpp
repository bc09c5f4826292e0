// The client's reader of the server's HTML error pages, used as the client uses it: the texts of the
// children of the element with id "container". The tree must be consistent (every child points back
// at its parent) and no deeper than the reader's limit.
#include "FuzzSupport.h"
#include "net/HtmlPageReader.h"

namespace {

void CheckTree(const HtmlElement& element, int depth)
{
    FUZZ_CHECK(depth <= HtmlPageReader::kMaxDepth + 3);
    for (const auto& child : element.m_children) {
        FUZZ_CHECK(child && child->m_parent == &element);
        CheckTree(*child, depth + 1);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Exactly size bytes, not terminated: reading past them is caught by AddressSanitizer.
    const HtmlDocument document = HtmlPageReader::ParsePage(reinterpret_cast<const char*>(data), size);
    CheckTree(*document.Root(), 0);
    if (const auto container = FindElementById(document.Root(), "container")) {
        for (const auto& child : container->m_children)
            (void)ElementText(*child);
        (void)GetAttribute(*container, "class");
    }
    return 0;
}
