/*
 * Checks the limit on JSON nesting, which counts open arrays and objects together without
 * validating the text: depth 64 is accepted and 65 refused.
 */
#include "config/JsonNesting.h"

#include <gtest/gtest.h>

namespace {

std::string Repeat(const std::string& piece, size_t times)
{
    std::string text;
    for (size_t i = 0; i < times; ++i)
        text += piece;
    return text;
}

} // namespace

TEST(JsonNesting, CountsArraysAndObjectsOutsideStringsOnly)
{
    struct Case {
        const char* name;
        std::string text;
        bool accepted;
    };
    // 32 pairs of object and array reach depth 64, and the {} inside them makes 65. The siblings
    // never go deeper than 3, because closers lower the count again. Unmatched closers must not
    // push it below zero, or ten of them would let 65 arrays pass.
    const Case cases[] = {
        {"arrays at the bound", Repeat("[", 64) + Repeat("]", 64), true},
        {"arrays one past the bound", Repeat("[", 65) + Repeat("]", 65), false},
        {"mixed at the bound", Repeat("{\"a\":[", 32) + Repeat("]}", 32), true},
        {"mixed one past the bound", Repeat("{\"a\":[", 32) + "{}" + Repeat("]}", 32), false},
        {"siblings do not add up", "[" + Repeat("[[]],", 1000) + "[]]", true},
        {"100000 arrays", Repeat("[", 100000), false},
        {"100000 objects", Repeat("{\"a\":", 100000), false},
        {"brackets in a string", "{\"a\":\"" + Repeat("[{", 100000) + "\"}", true},
        {"escaped quote keeps the string open", "[\"\\\"" + Repeat("[", 100) + "\"]", true},
        {"escaped backslash ends the string", "[\"\\\\\"" + Repeat("[", 100), false},
        {"stray closers give no credit", Repeat("]", 10) + Repeat("[", 65), false},
        {"not JSON but shallow", "{\"a\":", true},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(config::CheckJsonNesting(c.text, error), c.accepted) << c.name;
        // The error text is filled exactly when the input is refused.
        EXPECT_EQ(error.empty(), c.accepted) << c.name << ": " << error;
    }
}
