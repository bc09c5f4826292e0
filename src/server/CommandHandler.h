#pragma once

#include "server/Database.h"

#include <string>

namespace server {

// What the endpoint answers to one posted envelope.
struct CommandAnswer {
    int status = 200;        // 200, 400 (refused), 409 (conflict), 500/503 (database)
    std::string body;        // JSON on 200, an HTML error page otherwise
    std::string contentType; // of the body
    std::string kind;        // operation kind, for the access log
    std::string table;       // table named by the statement, for the access log
};

// An HTML error page whose element with id "container" holds one paragraph per line.
std::string ErrorPage(int status, const std::string& title, const std::vector<std::string>& lines);

// Writes a JSON string literal of the text (bytes >= 0x80 are passed through).
void AppendJsonString(std::string& out, const std::string& text);

// Runs the envelopes that clients post: reads the XML, guards the statement, runs it, and writes
// the JSON answer of its kind.
class CCommandHandler {
public:
    explicit CCommandHandler(IDatabase& database) : m_database(database) {}

    CommandAnswer Handle(const std::string& body);

    // The JSON answers of each kind, for a statement already guarded.
    CommandAnswer RunGuarded(const std::string& kind, const GuardedStatement& statement);
    CommandAnswer DescribeTable(const std::string& tableName);

private:
    IDatabase& m_database;
};

CommandAnswer Refused(const std::string& reason);

} // namespace server
