#pragma once

#include <string>
#include <string_view>

namespace net {

// True for a column whose values are secrets that no log may show: "password" (accounts) and
// "comp_web_LogPwd" (a contact's web login password). Compared without regard to case, as SQL
// column names are. Every log line that writes column values masks these.
bool IsSecretColumn(std::string_view column);

// A copy of a request body fit for the log: every SQL string literal that gives the value of a
// secret column (IsSecretColumn) is replaced by five asterisks. Recognised are "column = 'x'"
// (comparisons and SET lists) and the value under a secret column of
// "INSERT INTO t(…, column, …) values(…)". Quotes may be written plainly or as the XML entity
// &apos; (the envelope form); a doubled quote inside a literal is a quote.
std::string MaskPasswords(const std::string& body);

} // namespace net
