// The endpoint's statement guard: a statement that passes is rendered for both dialects, without and
// with a page anchor. A rendered statement holds no literal text: no quote, no statement separator,
// and exactly one placeholder per bound value, also for each further row of an insert.
#include "FuzzSupport.h"
#include "server/SqlGuard.h"

namespace {

void CheckRendered(const std::string& sql, const std::vector<server::SqlValue>& values)
{
    FUZZ_CHECK(sql.find('\'') == std::string::npos);
    FUZZ_CHECK(sql.find(';') == std::string::npos);
    size_t placeholders = 0;
    for (size_t at = sql.find(":p"); at != std::string::npos; at = sql.find(":p", at + 2))
        ++placeholders;
    FUZZ_CHECK(placeholders == values.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    server::GuardedStatement statement;
    std::string error;
    if (!server::ParseStatement(fuzz::Text(data, size), statement, error))
        return 0;
    FUZZ_CHECK(statement.table != nullptr);
    (void)server::OrderKey(statement);

    // An anchor as the endpoint keeps them: a known row before the page.
    server::PageAnchor anchor;
    anchor.position = statement.offset > 0 ? statement.offset - 1 : 0;
    anchor.rowId = 17;
    anchor.sortValue = statement.conditions.empty() ? "m" : statement.conditions.front().value.text;
    anchor.versionOwner = 5;

    const server::PageAnchor* const anchors[] = {nullptr, &anchor};
    for (server::Dialect dialect : {server::Dialect::SQLite, server::Dialect::MySQL}) {
        for (const server::PageAnchor* given : anchors) {
            std::string sql;
            std::vector<server::SqlValue> values;
            if (server::RenderStatement(statement, dialect, sql, values, error, given)) {
                CheckRendered(sql, values);
                // Further rows of an insert bind as many values as the rendered statement has places.
                std::vector<std::vector<server::SqlValue>> rows;
                if (!statement.moreRows.empty() && server::BindMoreRows(statement, rows, error))
                    for (const auto& row : rows)
                        FUZZ_CHECK(row.size() == values.size());
            }
        }
        if (statement.kind == server::StatementKind::Select) {
            std::string sql;
            std::vector<server::SqlValue> values;
            if (server::RenderOrderWalk(statement, dialect, sql, values, error))
                CheckRendered(sql, values);
        }
    }
    return 0;
}
