#pragma once

#include <string>

namespace net {

// A copy of a request body fit for the log: every SQL string literal that gives a password is
// replaced by five asterisks. Recognised are "password = 'x'" (comparisons and SET lists) and the
// value under a password column of "INSERT INTO t(…, password, …) values(…)". Quotes may be written
// plainly or as the XML entity &apos; (the envelope form); a doubled quote inside a literal is a quote.
std::string MaskPasswords(const std::string& body);

} // namespace net
