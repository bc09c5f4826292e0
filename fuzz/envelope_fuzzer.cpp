// The endpoint's reader of request envelopes (XML). The input is read as a request body; then its
// first line (the kind) and the rest (the statement) are written the way the client writes them and
// must be read back unchanged.
#include "FuzzSupport.h"
#include "remotedb/AutCodeUser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string body = fuzz::Text(data, size);
    AutCodeUser record;
    std::string error;
    (void)envelope::ParseRequestBody(body, record, error);

    const size_t split = body.find('\n');
    if (split == std::string::npos || body.find('\0') != std::string::npos)
        return 0;
    const std::string kind = body.substr(0, split);
    const std::string sql = body.substr(split + 1);
    if (kind.empty() || sql.empty()) // the client's setters keep their defaults for empty texts
        return 0;
    AutCodeUser read;
    FUZZ_CHECK(envelope::ParseRequestBody(envelope::MakeRequestBody(kind, sql), read, error));
    FUZZ_CHECK(read.m_strCmd == "SQL_FIND");
    FUZZ_CHECK(read.m_strFindType == kind);
    FUZZ_CHECK(read.m_strFindSqlQuery == sql);
    return 0;
}
