#include "server/SqlGuard.h"

#include "server/Database.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace server {
namespace {

// Keywords and names share the kind Word, and operators and punctuation share Symbol. End closes
// the list, so the parser can look ahead without testing for its length.
enum class TokenKind { Word, Number, String, Symbol, End };

struct Token {
    TokenKind kind;
    std::string text; // word as written, number digits, string contents, or symbol
};

// Other white space is not blank here: a form feed outside a text value is refused by Tokenize as
// a byte below 0x20.
bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Splits the statement into tokens; false for any character that no accepted shape uses. Stops
// as soon as the statement has more parts or conditions than accepted.
bool Tokenize(const std::string& sql, std::vector<Token>& tokens, std::string& error)
{
    const GuardLimits& limits = Limits();
    size_t i = 0;
    size_t joined = 0; // conditions joined by AND so far
    const size_t n = sql.size();
    while (i < n) {
        const char c = sql[i];
        // Tested on every round, blanks included, so a statement that has reached the limit fails
        // on whatever follows, even a space.
        if (tokens.size() >= limits.parts) {
            error = "the statement has more than " + std::to_string(limits.parts) + " parts";
            return false;
        }
        if (IsBlank(c)) {
            ++i;
        } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            size_t start = i;
            while (i < n && (std::isalnum(static_cast<unsigned char>(sql[i])) || sql[i] == '_'))
                ++i;
            // Outside text values AND only joins conditions.
            if (i - start == 3 && strncasecmp(sql.c_str() + start, "AND", 3) == 0 &&
                ++joined >= limits.conditions) {
                // With 64 conditions allowed, 63 ANDs pass; the 64th would introduce condition 65
                // and ends up here.
                error = "the statement has more than " + std::to_string(limits.conditions) + " conditions";
                return false;
            }
            // Keywords are not marked as such. The parser tells them from names by where they
            // stand and by IsReserved.
            tokens.push_back({TokenKind::Word, sql.substr(start, i - start)});
        } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                   (c == '-' && i + 1 < n && std::isdigit(static_cast<unsigned char>(sql[i + 1])))) {
            // Steps over the first digit or the minus sign, so the loops below see digits only. A
            // minus belongs to the number whenever a digit follows it: "5-3" becomes 5 and -3, two
            // numbers in a row, which no grammar rule takes.
            size_t start = i++;
            while (i < n && std::isdigit(static_cast<unsigned char>(sql[i])))
                ++i;
            // The point is taken only with a digit behind it. "1.5" is one number, while "1."
            // leaves the point to the last branch, which refuses it.
            if (i + 1 < n && sql[i] == '.' && std::isdigit(static_cast<unsigned char>(sql[i + 1]))) {
                ++i;
                while (i < n && std::isdigit(static_cast<unsigned char>(sql[i])))
                    ++i;
            }
            // Without this test "12ab" would be split into the number 12 and the word ab.
            if (i < n && (std::isalpha(static_cast<unsigned char>(sql[i])) || sql[i] == '_')) {
                error = "a number runs into a name";
                return false;
            }
            tokens.push_back({TokenKind::Number, sql.substr(start, i - start)});
        } else if (c == '\'') {
            std::string text;
            ++i;
            bool closed = false;
            // A photo makes a value of megabytes: it is copied in runs between quotes.
            while (i < n) {
                // With no further quote, find gives npos and min turns it into n. The run then
                // reaches the end of the statement, and i == n below leaves closed at false.
                const size_t quote = std::min(sql.find('\'', i), n);
                if (std::memchr(sql.data() + i, '\0', quote - i)) {
                    error = "a text value holds a NUL byte";
                    return false;
                }
                text.append(sql, i, quote - i);
                i = quote;
                if (i == n)
                    break;
                // A doubled quote stands for one quote inside the value: 'it''s' is read as the
                // run "it", a quote and the run "s", giving it's. A backslash has no special
                // meaning and is copied like any other character.
                if (i + 1 < n && sql[i + 1] == '\'') {
                    text += '\'';
                    i += 2;
                    continue;
                }
                ++i;
                closed = true;
                break;
            }
            if (!closed) {
                error = "a text value is not closed by a quote";
                return false;
            }
            tokens.push_back({TokenKind::String, text});
        } else if (c == '<' || c == '>' || c == '!') {
            std::string symbol(1, c);
            // Joins the two-character operators <=, >=, != and <>. Taking them as one token here
            // spares the parser from looking at two symbols.
            if (i + 1 < n && (sql[i + 1] == '=' || (c == '<' && sql[i + 1] == '>')))
                symbol += sql[i + 1];
            if (symbol == "!") {
                error = "the character ! is not accepted";
                return false;
            }
            i += symbol.size();
            tokens.push_back({TokenKind::Symbol, symbol});
        } else if (c == '(' || c == ')' || c == ',' || c == ';' || c == '*' || c == '=') {
            tokens.push_back({TokenKind::Symbol, std::string(1, c)});
            ++i;
        } else {
            // A minus gets here only when no digit follows it, so "--" is reported as a comment,
            // and so is "- 5".
            if (c == '-' || c == '/' || c == '#')
                error = "comments are not accepted";
            else if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F)
                error = "the statement holds a byte outside a text value";
            else
                error = std::string("the character ") + c + " is not accepted";
            return false;
        }
    }
    // Added only on success. CParser relies on this last token, because it makes the list
    // non-empty and stops every look-ahead.
    tokens.push_back({TokenKind::End, ""});
    return true;
}

class CParser {
public:
    CParser(std::vector<Token> tokens, GuardedStatement& out) : m_tokens(std::move(tokens)), m_out(out) {}

    bool Parse(std::string& error)
    {
        // The grammar methods stop at the first token they have no use for. One closing semicolon
        // may follow; anything else left over, such as a second statement or an ORDER BY after a
        // count, is refused here.
        bool ok = ParseStatement();
        if (ok) {
            Accept(";");
            if (Peek().kind != TokenKind::End)
                ok = Fail("only one statement is accepted, and nothing may follow it");
        }
        if (!ok)
            error = m_error;
        return ok;
    }

private:
    const Token& Peek(size_t ahead = 0) const
    {
        // Looking past the end gives the End token again. The list must hold at least one token,
        // or size() - 1 would wrap around.
        size_t index = std::min(m_position + ahead, m_tokens.size() - 1);
        return m_tokens[index];
    }

    // Only looks and does not move on. A quoted 'where' is a String token and so is never mistaken
    // for the keyword.
    bool IsWord(const char* word, size_t ahead = 0) const
    {
        const Token& token = Peek(ahead);
        return token.kind == TokenKind::Word && strcasecmp(token.text.c_str(), word) == 0;
    }

    bool AcceptWord(const char* word)
    {
        if (!IsWord(word))
            return false;
        ++m_position;
        return true;
    }

    // Records no error when the symbol is missing, so it suits optional parts and the loops over
    // comma lists. Expect is the variant for symbols that must be there.
    bool Accept(const char* symbol)
    {
        const Token& token = Peek();
        if (token.kind != TokenKind::Symbol || token.text != symbol)
            return false;
        ++m_position;
        return true;
    }

    // Returns false so that callers can write "return Fail(...)". The first message wins, because
    // it comes from the place closest to the problem.
    bool Fail(const std::string& message)
    {
        if (m_error.empty())
            m_error = message;
        return false;
    }

    bool ExpectWord(const char* word)
    {
        return AcceptWord(word) || Fail(std::string("expected ") + word + Near());
    }

    bool Expect(const char* symbol)
    {
        return Accept(symbol) || Fail(std::string("expected \"") + symbol + "\"" + Near());
    }

    // Describes the next token for error messages. The contents of a text value are left out, and
    // other tokens are cut to 40 characters.
    std::string Near() const
    {
        const Token& token = Peek();
        if (token.kind == TokenKind::End)
            return " at the end of the statement";
        if (token.kind == TokenKind::String)
            return " before a text value";
        return " near \"" + token.text.substr(0, 40) + "\"";
    }

    static bool IsReserved(const std::string& word)
    {
        static const char* const reserved[] = {"select", "from",  "where", "and",    "or",     "order", "by",
                                               "limit",  "union", "join",  "insert", "update", "delete", "set",
                                               "values", "into",  "like",  "not",    "asc",    "desc",   "as",
                                               "escape"};
        for (const char* r : reserved)
            if (word.size() == strlen(r) && strcasecmp(word.c_str(), r) == 0)
                return true;
        return false;
    }

    bool Table()
    {
        const Token& token = Peek();
        if (token.kind != TokenKind::Word || IsReserved(token.text))
            return Fail("expected a table name" + Near());
        m_out.table = FindTable(token.text);
        if (!m_out.table)
            return Fail("unknown table \"" + token.text.substr(0, 64) + "\"");
        if (m_out.table->readOnly && m_out.kind != StatementKind::Select && m_out.kind != StatementKind::Count)
            return Fail(m_out.table->name + " is only read: the endpoint keeps it itself");
        ++m_position;
        return true;
    }

    bool Column(const ColumnInfo*& column, std::string* written = nullptr)
    {
        const Token& token = Peek();
        if (token.kind != TokenKind::Word || IsReserved(token.text)) {
            if (token.kind == TokenKind::Symbol && token.text == "(")
                return Fail("subqueries and functions are not accepted");
            return Fail("expected a column name" + Near());
        }
        // Looks one token ahead so that upper(name) is reported as a function and not as the
        // unknown column "upper".
        if (Peek(1).kind == TokenKind::Symbol && Peek(1).text == "(")
            return Fail("functions are not accepted (" + token.text.substr(0, 40) + ")");
        column = m_out.table ? m_out.table->Find(token.text) : nullptr;
        if (!column)
            return Fail("unknown column \"" + token.text.substr(0, 64) + "\"");
        if (written)
            *written = token.text;
        ++m_position;
        return true;
    }

    // A literal for the column when known; its text is taken over from the token.
    bool Value(Literal& literal, const ColumnInfo* column)
    {
        // Fetched directly, with the same clamp as in Peek, because Peek gives a const token and
        // the text is moved out below.
        Token& token = m_tokens[std::min(m_position, m_tokens.size() - 1)];
        if (token.kind == TokenKind::String || token.kind == TokenKind::Number) {
            const GuardLimits& limits = Limits();
            // These are the largest sizes in the whole schema, not those of this column; Bind
            // compares a stored text with its own column's maxLength. A null column, as for a
            // surplus value of an insert, gets the ordinary limit.
            if (column && column->kind == ValueKind::Photo) {
                if (token.text.size() > limits.photoLength)
                    return Fail("the photo in " + column->name + " is longer than " +
                                std::to_string(limits.photoLength) + " characters");
            } else if (token.text.size() > limits.valueLength) {
                return Fail("a value is longer than " + std::to_string(limits.valueLength) + " characters");
            }
            literal.quoted = token.kind == TokenKind::String;
            // Moving saves a copy of a photo that may be megabytes long. It leaves the token
            // empty, which does no harm because m_position passes it and is never set back.
            literal.text = std::move(token.text);
            ++m_position;
            return true;
        }
        if (token.kind == TokenKind::Symbol && token.text == "(")
            return Fail("subqueries are not accepted");
        return Fail("expected a value (a number or a quoted text)" + Near());
    }

    // Conditions joined by AND; with search set, one of them may be a group of alternatives.
    bool Conditions(bool search = false)
    {
        do {
            if (Peek().kind == TokenKind::Symbol && Peek().text == "(") {
                if (!search)
                    return Fail(std::string("alternatives joined by OR are accepted only in a select or count "
                                            "of ") + kContactTable);
                if (!m_out.alternatives.empty())
                    return Fail("a statement has at most one group of alternatives");
                if (!Alternatives())
                    return false;
                continue;
            }
            Condition condition;
            if (!Column(condition.column))
                return false;
            const Token& op = Peek();
            if (op.kind == TokenKind::Symbol &&
                (op.text == "=" || op.text == "<>" || op.text == "!=" || op.text == "<" || op.text == ">" ||
                 op.text == "<=" || op.text == ">=")) {
                condition.op = op.text == "!=" ? "<>" : op.text;
                ++m_position;
            } else if (AcceptWord("LIKE")) {
                condition.op = "LIKE";
            } else {
                return Fail("expected a comparison (=, <>, <, >, <=, >=, LIKE)" + Near());
            }
            if (condition.column->kind == ValueKind::Photo)
                return Fail("photos cannot be compared");
            if (!Value(condition.value, condition.column))
                return false;
            if (IsWord("ESCAPE"))
                return Fail("ESCAPE is accepted only in a group of alternatives");
            m_out.conditions.push_back(std::move(condition));
        } while (AcceptWord("AND"));
        if (IsWord("OR"))
            return Fail("only conditions joined by AND are accepted, and alternatives joined by OR between "
                        "parentheses");
        return true;
    }

    // "(" column LIKE 'pattern' [ESCAPE 'c'] (OR ...)* ")": a search of text columns.
    bool Alternatives()
    {
        ++m_position;
        const size_t most = Limits().alternatives;
        do {
            if (m_out.alternatives.size() >= most)
                return Fail("a group joins at most " + std::to_string(most) + " alternatives");
            Condition alternative;
            alternative.op = "LIKE";
            if (!Column(alternative.column))
                return false;
            const ColumnInfo& column = *alternative.column;
            if (column.kind != ValueKind::Text || column.reportedType == "datetime")
                return Fail("alternatives search text columns only, and " + column.name + " is not one");
            if (!AcceptWord("LIKE"))
                return Fail("alternatives compare with LIKE" + Near());
            if (Peek().kind != TokenKind::String)
                return Fail("an alternative compares with a quoted text" + Near());
            Literal pattern;
            if (!Value(pattern, &column))
                return false;
            char escape = '\0';
            if (AcceptWord("ESCAPE")) {
                const Token& token = Peek();
                if (token.kind != TokenKind::String || token.text.size() != 1 || token.text == "%" ||
                    token.text == "_" || static_cast<unsigned char>(token.text[0]) >= 0x80)
                    return Fail("ESCAPE takes one character other than % and _ between quotes" + Near());
                escape = token.text[0];
                ++m_position;
            }
            alternative.value.quoted = true;
            if (!NormalPattern(pattern.text, escape, alternative.value.text))
                return Fail("a pattern ends in its escape character");
            m_out.alternatives.push_back(std::move(alternative));
        } while (AcceptWord("OR"));
        if (IsWord("AND"))
            return Fail("alternatives are joined by OR only");
        return Expect(")");
    }

    // The pattern with kLikeEscape as its escape character in place of the one it was written with
    // (none when escape is NUL), so that every backend reads it alike: "%" and "_" not escaped are
    // wildcards, every other character stands for itself. False for an escape character at the end.
    static bool NormalPattern(const std::string& pattern, char escape, std::string& out)
    {
        out.clear();
        out.reserve(pattern.size());
        for (size_t i = 0; i < pattern.size(); ++i) {
            char c = pattern[i];
            bool literal = false;
            if (escape != '\0' && c == escape) {
                if (++i == pattern.size())
                    return false;
                c = pattern[i];
                literal = true;
            }
            if (c == kLikeEscape || (literal && (c == '%' || c == '_')))
                out += kLikeEscape;
            out += c;
        }
        return true;
    }

    bool Count(long long& value)
    {
        const Token& token = Peek();
        // A number token may carry a sign or a point, so the text is tested for digits only: "-1"
        // and "1.5" fail here, and a quoted '10' fails on its kind.
        if (token.kind != TokenKind::Number || token.text.find_first_not_of("0123456789") != std::string::npos)
            return Fail("LIMIT takes whole numbers" + Near());
        // On overflow strtoll returns the largest value and sets errno, which it does not clear on
        // success. An ERANGE left by an earlier call would otherwise look like a failure of this
        // one.
        errno = 0;
        value = std::strtoll(token.text.c_str(), nullptr, 10);
        if (errno == ERANGE)
            return Fail("a LIMIT number is too large");
        ++m_position;
        return true;
    }

    bool Select()
    {
        if (AcceptWord("COUNT")) {
            m_out.kind = StatementKind::Count;
            if (!(Expect("(") && Expect("*") && Expect(")") && ExpectWord("AS")))
                return false;
            if (!IsWord("total"))
                return Fail("a count must be named total");
            ++m_position;
        } else if (Accept("*")) {
            m_out.kind = StatementKind::Select;
            m_out.selectAll = true;
        } else {
            m_out.kind = StatementKind::Select;
            // The table is named after the columns: remember them as written and check them later.
            do {
                const Token& token = Peek();
                if (token.kind != TokenKind::Word || IsReserved(token.text))
                    return Fail(token.kind == TokenKind::Symbol && token.text == "("
                                    ? "subqueries are not accepted"
                                    : "expected a column name" + Near());
                if (Peek(1).kind == TokenKind::Symbol && Peek(1).text == "(")
                    return Fail("functions are not accepted (" + token.text.substr(0, 40) + ")");
                m_out.selectNames.push_back(token.text);
                ++m_position;
            } while (Accept(","));
        }
        if (!ExpectWord("FROM") || !Table())
            return false;
        if (m_out.kind == StatementKind::Select) {
            if (m_out.selectAll) {
                for (const ColumnInfo& column : m_out.table->columns) {
                    m_out.selectColumns.push_back(&column);
                    m_out.selectNames.push_back(column.name);
                }
            } else {
                for (const std::string& name : m_out.selectNames) {
                    const ColumnInfo* column = m_out.table->Find(name);
                    if (!column)
                        return Fail("unknown column \"" + name.substr(0, 64) + "\"");
                    m_out.selectColumns.push_back(column);
                }
            }
        }
        if (AcceptWord("WHERE") && !Conditions(m_out.table->name == kContactTable))
            return false;
        if (m_out.kind == StatementKind::Count)
            return true;
        if (AcceptWord("ORDER")) {
            if (!ExpectWord("BY") || !Column(m_out.orderColumn))
                return false;
            if (m_out.orderColumn->kind == ValueKind::Photo)
                return Fail("photos cannot be sorted");
            if (AcceptWord("DESC"))
                m_out.descending = true;
            else
                AcceptWord("ASC");
        }
        if (AcceptWord("LIMIT")) {
            m_out.hasLimit = true;
            if (!Count(m_out.offset) || !Expect(",") || !Count(m_out.count))
                return false;
        }
        if (IsWord("UNION"))
            return Fail("UNION is not accepted");
        return true;
    }

    // "(" values ")" of an insert: each value read for the column in its place.
    bool ValueRow(const std::vector<const ColumnInfo*>& columns, std::vector<Literal>& row)
    {
        if (!Expect("("))
            return false;
        do {
            Literal literal;
            if (!Value(literal, row.size() < columns.size() ? columns[row.size()] : nullptr))
                return false;
            row.push_back(std::move(literal));
        } while (Accept(","));
        return Expect(")");
    }

    bool Insert()
    {
        m_out.kind = StatementKind::Insert;
        if (!ExpectWord("INTO") || !Table() || !Expect("("))
            return false;
        std::vector<const ColumnInfo*> columns;
        do {
            const ColumnInfo* column = nullptr;
            if (!Column(column))
                return false;
            for (const ColumnInfo* seen : columns)
                if (seen == column)
                    return Fail("column " + column->name + " is named twice");
            columns.push_back(column);
        } while (Accept(","));
        if (!Expect(")") || !ExpectWord("VALUES"))
            return false;
        std::vector<Literal> values;
        if (!ValueRow(columns, values))
            return false;
        if (values.size() != columns.size())
            return Fail("the insert names " + std::to_string(columns.size()) + " columns but gives " +
                        std::to_string(values.size()) + " values");
        for (size_t i = 0; i < columns.size(); ++i)
            m_out.assignments.emplace_back(columns[i], std::move(values[i]));
        // Further rows, each with a value for every column.
        while (Accept(",")) {
            if (m_out.moreRows.size() + 1 >= kMostInsertRows)
                return Fail("an insert gives at most " + std::to_string(kMostInsertRows) + " rows");
            std::vector<Literal> row;
            if (!ValueRow(columns, row))
                return false;
            if (row.size() != columns.size())
                return Fail("a row of the insert gives " + std::to_string(row.size()) + " values for " +
                            std::to_string(columns.size()) + " columns");
            m_out.moreRows.push_back(std::move(row));
        }
        for (const ColumnInfo& column : m_out.table->columns) {
            if (!column.required)
                continue;
            bool named = false;
            for (const ColumnInfo* given : columns)
                named = named || given == &column;
            if (!named)
                return Fail("an insert into " + m_out.table->name + " must give " + column.name);
        }
        return true;
    }

    // Reads a list of "column = value" and then the conditions. Values are literals only, so an
    // expression such as "n = n + 1" is refused.
    bool Update()
    {
        m_out.kind = StatementKind::Update;
        if (!Table() || !ExpectWord("SET"))
            return false;
        do {
            const ColumnInfo* column = nullptr;
            Literal literal;
            if (!Column(column) || !Expect("=") || !Value(literal, column))
                return false;
            // The identifier is what paging and the deep-page join go by, and a changed one would
            // make the row a different record to whoever holds the old number.
            if (column->primaryKey)
                return Fail("the record identifier " + column->name + " cannot be changed");
            for (const auto& seen : m_out.assignments)
                if (seen.first == column)
                    return Fail("column " + column->name + " is set twice");
            m_out.assignments.emplace_back(column, std::move(literal));
        } while (Accept(","));
        // Without a condition the update would reach every row of the table, so the grammar itself
        // asks for one, whoever the caller is.
        if (!IsWord("WHERE"))
            return Fail("an update needs a WHERE condition");
        ++m_position;
        return Conditions();
    }

    bool Delete()
    {
        m_out.kind = StatementKind::Delete;
        if (!ExpectWord("FROM") || !Table())
            return false;
        // Same rule as for an update: a delete with no condition would empty the table.
        if (!IsWord("WHERE"))
            return Fail("a delete needs a WHERE condition");
        ++m_position;
        return Conditions();
    }

    // The first word picks the method, and that method sets m_out.kind. No other statement gets
    // past this point.
    bool ParseStatement()
    {
        bool ok;
        if (AcceptWord("SELECT"))
            ok = Select();
        else if (AcceptWord("INSERT"))
            ok = Insert();
        else if (AcceptWord("UPDATE"))
            ok = Update();
        else if (AcceptWord("DELETE"))
            ok = Delete();
        else
            return Fail("only SELECT, INSERT, UPDATE and DELETE statements are accepted");
        return ok;
    }

    // Not const, because Value moves the texts out.
    std::vector<Token> m_tokens;
    GuardedStatement& m_out;
    // Index of the next token to read. It moves only past tokens whose kind has been tested, so it
    // stops at the End token at the latest.
    size_t m_position = 0;
    std::string m_error;
};

// Reads a whole number with an optional sign and spaces around it: " 42 " and "+42" give 42. Empty
// text, a lone sign, "4.2" and numbers beyond long long give false, and value must not be used
// then.
bool ParseInteger(const std::string& text, long long& value)
{
    size_t first = text.find_first_not_of(' ');
    size_t last = text.find_last_not_of(' ');
    // Also keeps digits[0] below from reading an empty string.
    if (first == std::string::npos)
        return false;
    std::string digits = text.substr(first, last - first + 1);
    size_t start = (digits[0] == '-' || digits[0] == '+') ? 1 : 0;
    if (start == digits.size() || digits.find_first_not_of("0123456789", start) != std::string::npos)
        return false;
    errno = 0;
    value = std::strtoll(digits.c_str(), nullptr, 10);
    return errno != ERANGE;
}

// Compares without regard to case, and a null column matches no name.
bool IsColumn(const ColumnInfo* column, const char* name)
{
    return column && strcasecmp(column->name.c_str(), name) == 0;
}

// The literal names exactly this user (quoted or not).
bool IsUser(const Literal& literal, long long userId)
{
    // Compares numbers, not text, so 7, '7' and '007' all name user 7. Text that is no whole
    // number names nobody.
    long long value = 0;
    return ParseInteger(literal.text, value) && value == userId;
}

// Every condition on the owner column must be "user_id = <the user>", and there must be one.
bool CarriesOwner(const GuardedStatement& statement, long long userId, std::string& reason)
{
    // The grammar joins conditions with AND only, so a single user_id = 7 confines the whole
    // statement. The others on that column are still tested, which refuses "user_id = 7 AND
    // user_id = 8" as well as any LIKE or range on user_id.
    bool owned = false;
    for (const Condition& condition : statement.conditions) {
        if (!IsColumn(condition.column, "user_id"))
            continue;
        if (condition.op != "=" || !IsUser(condition.value, userId)) {
            reason = "a statement may only name your own user_id";
            return false;
        }
        owned = true;
    }
    if (!owned)
        reason = "a statement on " + statement.table->name + " must carry the condition user_id = " +
                 std::to_string(userId);
    return owned;
}

// Keeps the selected columns a caller may read; false when a column was named that it may not.
bool NarrowColumns(GuardedStatement& statement, const std::vector<std::string>& readable, std::string& reason)
{
    // Builds new lists and puts them in place only at the end, so a refused statement keeps its
    // columns. A count has no selected columns and passes unchanged.
    std::vector<const ColumnInfo*> columns;
    std::vector<std::string> names;
    for (size_t i = 0; i < statement.selectColumns.size(); ++i) {
        const ColumnInfo* column = statement.selectColumns[i];
        const bool allowed = std::any_of(readable.begin(), readable.end(), [&](const std::string& name) {
            return IsColumn(column, name.c_str());
        });
        // A column named by the client is refused openly, while one that came from a star is
        // dropped without a word, so SELECT * works for callers who may read only part of the
        // table.
        if (!allowed && !statement.selectAll) {
            reason = "the column " + column->name + " cannot be read";
            return false;
        }
        if (allowed) {
            columns.push_back(column);
            names.push_back(statement.selectNames[i]);
        }
    }
    statement.selectColumns = std::move(columns);
    statement.selectNames = std::move(names);
    return true;
}

// Tests the form without decoding: the length is a multiple of four, and at most two = signs stand
// at the very end. "QUI=" passes, "QU=I" fails on the letter after the padding, and empty text
// passes.
bool IsBase64(const std::string& text)
{
    if (text.size() % 4 != 0)
        return false;
    size_t pad = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '=') {
            ++pad;
            continue;
        }
        if (pad > 0 || !(std::isalnum(c) || c == '+' || c == '/'))
            return false;
    }
    return pad <= 2;
}

// Converts a literal for a column; checks lengths only for values that are stored.
bool Bind(const ColumnInfo& column, const Literal& literal, bool stored, bool comparedWithLike,
          std::vector<SqlValue>& values, std::string& error)
{
    SqlValue value;
    if (column.kind == ValueKind::Integer && !comparedWithLike) {
        value.isInteger = true;
        if (!ParseInteger(literal.text, value.integer)) {
            error = column.name + " takes a whole number";
            return false;
        }
    } else {
        value.text = literal.text;
    }
    if (stored && !CheckStoredValue(column, value.text, error))
        return false;
    values.push_back(value);
    return true;
}

// Names the value appended last: with one value in the list it gives ":p0". Call it after the
// push, because an empty list would make size() - 1 wrap around.
std::string Placeholder(const std::vector<SqlValue>& values)
{
    return ":p" + std::to_string(values.size() - 1);
}

bool RenderConditions(const GuardedStatement& statement, Dialect dialect, const std::string& qualifier,
                      std::string& sql, std::vector<SqlValue>& values, std::string& error)
{
    for (size_t i = 0; i < statement.conditions.size(); ++i) {
        const Condition& condition = statement.conditions[i];
        const bool like = condition.op == "LIKE";
        if (!Bind(*condition.column, condition.value, false, like, values, error))
            return false;
        sql += i == 0 ? " WHERE " : " AND ";
        sql += qualifier + QuoteName(condition.column->name, dialect) + " " + condition.op + " " + Placeholder(values);
    }
    // The escape character is bound like any value: the rendered text holds no literal.
    for (size_t i = 0; i < statement.alternatives.size(); ++i) {
        const Condition& alternative = statement.alternatives[i];
        sql += i > 0 ? " OR " : statement.conditions.empty() ? " WHERE (" : " AND (";
        values.push_back(TextValue(alternative.value.text));
        sql += qualifier + QuoteName(alternative.column->name, dialect) + " LIKE " + Placeholder(values);
        values.push_back(TextValue(std::string(1, kLikeEscape)));
        sql += " ESCAPE " + Placeholder(values);
    }
    if (!statement.alternatives.empty())
        sql += ")";
    return true;
}

std::string OrderClause(const GuardedStatement& statement, Dialect dialect, const std::string& qualifier)
{
    // The row id takes the direction of the sort column: a descending order becomes "col DESC, id
    // DESC". AfterAnchor depends on this, since it uses one operator for both.
    std::string clause = " ORDER BY ";
    const std::string direction = statement.descending ? " DESC" : " ASC";
    if (statement.orderColumn)
        clause += qualifier + QuoteName(statement.orderColumn->name, dialect) + direction + ", ";
    // The row id breaks ties, so that pages neither repeat nor skip rows.
    return clause + qualifier + QuoteName(kRowIdColumn, dialect) + (statement.orderColumn ? direction : " ASC");
}

// Turns the anchor's sort value, which is held as text, into the type of its column, so that the
// database compares numbers as numbers. There is no error result: text that does not start with a
// number becomes 0.
SqlValue SortValue(const ColumnInfo& column, const std::string& text)
{
    SqlValue value;
    if (column.kind == ValueKind::Integer) {
        value.isInteger = true;
        value.integer = std::strtoll(text.c_str(), nullptr, 10);
    } else {
        value.text = text;
    }
    return value;
}

// The rows that follow the anchor in the select's order.
std::string AfterAnchor(const GuardedStatement& statement, Dialect dialect, const PageAnchor& anchor,
                        std::vector<SqlValue>& values)
{
    const std::string rowId = "t." + QuoteName(kRowIdColumn, dialect);
    SqlValue id;
    id.isInteger = true;
    id.integer = anchor.rowId;
    if (!statement.orderColumn) {
        values.push_back(id);
        return rowId + " > " + Placeholder(values);
    }
    const std::string column = "t." + QuoteName(statement.orderColumn->name, dialect);
    const std::string op = statement.descending ? " < " : " > ";
    if (dialect == Dialect::SQLite) {
        // A row value: SQLite enters the sort index at the anchor's value and row id at once, where
        // the form below steps over every row of the anchor's value before it (many, when a
        // column holds few distinct values).
        values.push_back(SortValue(*statement.orderColumn, anchor.sortValue));
        std::string text = "(" + column + ", " + rowId + ")" + op + "(" + Placeholder(values) + ", ";
        values.push_back(id);
        return text + Placeholder(values) + ")";
    }
    // The leading range, implied by the rest, lets the database start on the sort index at the
    // anchor's value instead of stepping over the owner's rows before it (SQLite makes no range of
    // the OR alone).
    values.push_back(SortValue(*statement.orderColumn, anchor.sortValue));
    std::string text = column + (statement.descending ? " <= " : " >= ") + Placeholder(values) + " AND ";
    values.push_back(SortValue(*statement.orderColumn, anchor.sortValue));
    text += "(" + column + op + Placeholder(values);
    values.push_back(SortValue(*statement.orderColumn, anchor.sortValue));
    text += " OR (" + column + " = " + Placeholder(values);
    values.push_back(id);
    return text + " AND " + rowId + op + Placeholder(values) + "))";
}

// A condition that the index of its column narrows to a range: a comparison other than <>, or a
// LIKE whose pattern starts with text of its own.
bool NarrowsOnIndex(const Condition& condition)
{
    if (!condition.column->indexedForSort || condition.op == "<>")
        return false;
    const std::string& pattern = condition.value.text;
    return condition.op != "LIKE" || (!pattern.empty() && pattern[0] != '%' && pattern[0] != '_');
}

// The table a select reads its rows from, as "t". A select of one owner's contacts in row order
// names the index it is read on, as the databases' own choices do not hold for a large book:
// MariaDB takes its primary key, which holds every owner's rows, wherever the row-id order lets it
// stop early (a find that matches none of the owner's first rows, or an owner whose book was
// stored after another's, reads every row before the page's), and from a remembered position
// SQLite steps over the owner's rows from there instead of reading the range of the find. A find
// that an index narrows is read on that index: only its matches, sorted by row id where the range
// does not give that order, however large the book. Otherwise the owner's index gives the rows in
// order from the start or the remembered position, and reading stops once the page is full.
std::string PageSource(const GuardedStatement& statement, Dialect dialect)
{
    std::string source = QuoteName(statement.table->name, dialect) + " t";
    long long owner = 0;
    if (statement.orderColumn || statement.table->name != kContactTable || !StatementOwner(statement, owner))
        return source;
    std::string index = OwnerIndexName();
    for (const Condition& condition : statement.conditions) {
        if (NarrowsOnIndex(condition)) {
            index = SortIndexName(*condition.column);
            break;
        }
    }
    return source + (dialect == Dialect::MySQL ? " FORCE INDEX (" + QuoteName(index, dialect) + ")"
                                               : " INDEXED BY " + QuoteName(index, dialect));
}

// Appends the conditions, the rows after the anchor when given, and the order, all on table "t".
bool AppendFilterAndOrder(const GuardedStatement& statement, Dialect dialect, const PageAnchor* anchor,
                          std::string& sql, std::vector<SqlValue>& values, std::string& error)
{
    if (!RenderConditions(statement, dialect, "t.", sql, values, error))
        return false;
    if (anchor)
        sql += (statement.conditions.empty() && statement.alternatives.empty() ? " WHERE " : " AND ") +
               AfterAnchor(statement, dialect, *anchor, values);
    sql += OrderClause(statement, dialect, "t.");
    return true;
}

Access AccountAccess(GuardedStatement& statement, const Caller& caller, std::string& reason)
{
    if (statement.kind == StatementKind::Insert) {
        if (!statement.moreRows.empty()) {
            reason = "accounts are registered one at a time";
            return Access::Forbidden;
        }
        if (caller.registrationOpen)
            return Access::Allowed;
        reason = "new accounts are not taken on this server";
        return Access::Forbidden;
    }
    if (!caller.loggedIn) {
        // Only the client's own account, by the random identifier it is bound to: no look-up by
        // name or number lists accounts to a client that has not logged in.
        const bool lookup = statement.kind == StatementKind::Select && statement.conditions.size() == 1 &&
                            statement.conditions[0].op == "=" && IsColumn(statement.conditions[0].column, "CLSID") &&
                            statement.conditions[0].value.quoted && !statement.conditions[0].value.text.empty();
        if (lookup && NarrowColumns(statement, PreLoginAccountColumns(), reason)) {
            statement.preLoginAccount = true;
            return Access::Allowed;
        }
        reason = "please log in first";
        return Access::NotLoggedIn;
    }
    if (statement.kind == StatementKind::Update || statement.kind == StatementKind::Delete) {
        reason = "accounts are changed only by the server's administration";
        return Access::Forbidden;
    }
    for (const Condition& condition : statement.conditions)
        if (IsColumn(condition.column, "password")) {
            reason = "the password cannot be compared";
            return Access::Forbidden;
        }
    if (!CarriesOwner(statement, caller.userId, reason))
        return Access::Forbidden;
    std::vector<std::string> readable;
    for (const ColumnInfo& column : statement.table->columns)
        if (column.name != "password")
            readable.push_back(column.name);
    return NarrowColumns(statement, readable, reason) ? Access::Allowed : Access::Forbidden;
}

} // namespace

// What AccountAccess lets a client read of its account before login. Built on the first call and
// shared by all later ones.
const std::vector<std::string>& PreLoginAccountColumns()
{
    static const std::vector<std::string> columns = {"CLSID", "user_id", "username", "gui_attribute",
                                                     "user_server_folder"};
    return columns;
}

Access ConfineStatement(GuardedStatement& statement, const Caller& caller, std::string& reason)
{
    if (statement.table->name == kAccountTable)
        return AccountAccess(statement, caller, reason);
    if (!caller.loggedIn) {
        reason = "please log in first";
        return Access::NotLoggedIn;
    }
    // Contacts: the owner's rows only, and nothing moves to another owner.
    for (size_t i = 0; i < statement.assignments.size(); ++i) {
        if (!IsColumn(statement.assignments[i].first, "user_id"))
            continue;
        bool own = IsUser(statement.assignments[i].second, caller.userId);
        for (const std::vector<Literal>& row : statement.moreRows)
            own = own && IsUser(row[i], caller.userId);
        if (!own) {
            reason = "rows can only be stored with your own user_id " + std::to_string(caller.userId);
            return Access::Forbidden;
        }
    }
    // A search group only narrows the rows further: it is joined by AND, and its alternatives name
    // text columns only, never the owner column.
    if (statement.kind != StatementKind::Insert && !CarriesOwner(statement, caller.userId, reason))
        return Access::Forbidden;
    return Access::Allowed;
}

bool StatementOwner(const GuardedStatement& statement, long long& owner)
{
    for (const Condition& condition : statement.conditions)
        if (IsColumn(condition.column, "user_id") && condition.op == "=" && ParseInteger(condition.value.text, owner))
            return true;
    if (statement.kind != StatementKind::Insert)
        return false;
    for (size_t i = 0; i < statement.assignments.size(); ++i) {
        if (!IsColumn(statement.assignments[i].first, "user_id") ||
            !ParseInteger(statement.assignments[i].second.text, owner))
            continue;
        for (const std::vector<Literal>& row : statement.moreRows)
            if (!IsUser(row[i], owner))
                return false;
        return true;
    }
    return false;
}

bool RenderOrderWalk(const GuardedStatement& statement, Dialect dialect, std::string& sql,
                     std::vector<SqlValue>& values, std::string& error)
{
    values.clear();
    sql = "SELECT t." + QuoteName(kRowIdColumn, dialect);
    if (statement.orderColumn)
        sql += ", t." + QuoteName(statement.orderColumn->name, dialect);
    sql += " FROM " + PageSource(statement, dialect);
    return AppendFilterAndOrder(statement, dialect, nullptr, sql, values, error);
}

std::string OrderKey(const GuardedStatement& statement)
{
    std::string key = statement.table->name;
    for (const Condition& condition : statement.conditions) {
        key += '\x1f' + condition.column->name + '\x1f' + condition.op + '\x1f' +
               (condition.value.quoted ? "'" : "#") + condition.value.text;
    }
    for (const Condition& alternative : statement.alternatives)
        key += '\x1d' + alternative.column->name + '\x1f' + alternative.value.text;
    if (statement.orderColumn)
        key += std::string("\x1e") + statement.orderColumn->name + (statement.descending ? " DESC" : " ASC");
    return key;
}

// Does not double a quote character inside the name, so the name must hold none. The render
// functions pass names from the schema and the page anchor, not the client's spelling.
std::string QuoteName(const std::string& name, Dialect dialect)
{
    return dialect == Dialect::MySQL ? "`" + name + "`" : "\"" + name + "\"";
}

bool BindMoreRows(const GuardedStatement& statement, std::vector<std::vector<SqlValue>>& rows, std::string& error)
{
    for (const std::vector<Literal>& row : statement.moreRows) {
        std::vector<SqlValue> values;
        for (size_t i = 0; i < row.size() && i < statement.assignments.size(); ++i)
            if (!Bind(*statement.assignments[i].first, row[i], true, false, values, error))
                return false;
        rows.push_back(std::move(values));
    }
    return true;
}

bool CheckStoredValue(const ColumnInfo& column, const std::string& text, std::string& error)
{
    if (column.kind == ValueKind::Photo && !IsBase64(text)) {
        error = "the photo in " + column.name + " is not Base64 text";
        return false;
    }
    if (column.kind == ValueKind::Text && static_cast<long long>(text.size()) > column.maxLength) {
        error = column.name + " takes at most " + std::to_string(column.maxLength) + " characters (got " +
                std::to_string(text.size()) + ")";
        return false;
    }
    if (column.required && column.kind == ValueKind::Text && text.empty()) {
        error = column.name + " must not be empty";
        return false;
    }
    return true;
}

const GuardLimits& Limits()
{
    static const GuardLimits limits = [] {
        GuardLimits made;
        made.conditions = 64;
        made.alternatives = 8;
        size_t widestRow = 0, mostColumns = 0;
        for (const TableInfo& table : Tables()) {
            size_t row = table.name.size();
            for (const ColumnInfo& column : table.columns) {
                const auto width = static_cast<size_t>(column.maxLength);
                if (column.kind == ValueKind::Photo) {
                    const size_t base64 = (width + 2) / 3 * 4;
                    made.photoLength = std::max(made.photoLength, base64);
                    row += base64;
                } else {
                    if (column.kind == ValueKind::Text)
                        made.valueLength = std::max(made.valueLength, width);
                    row += 2 * width;
                }
                // The name in the column list or assignment, quotes, separators and blanks.
                row += column.name.size() + 16;
            }
            widestRow = std::max(widestRow, row);
            mostColumns = std::max(mostColumns, table.columns.size());
        }
        // Keywords and the condition on the record identifier of an update.
        made.statementLength = widestRow + 4096;
        made.parts = 4 * mostColumns * kMostInsertRows + 5 * made.conditions + 64;
        return made;
    }();
    return limits;
}

// Entry point for the client's text. The statement is reset first, so nothing of an earlier one
// stays behind; after a false result it may be half filled and must not be rendered.
bool ParseStatement(const std::string& sql, GuardedStatement& statement, std::string& error)
{
    statement = GuardedStatement();
    // Refused before a byte of it is read.
    if (sql.size() > Limits().statementLength) {
        error = "the statement is longer than " + std::to_string(Limits().statementLength) + " characters";
        return false;
    }
    std::vector<Token> tokens;
    if (!Tokenize(sql, tokens, error))
        return false;
    // The tokens are handed over and not copied, as they may hold a whole photo.
    CParser parser(std::move(tokens), statement);
    return parser.Parse(error);
}

bool RenderStatement(const GuardedStatement& statement, Dialect dialect, std::string& sql,
                     std::vector<SqlValue>& values, std::string& error, const PageAnchor* anchor)
{
    const std::string table = QuoteName(statement.table->name, dialect);
    values.clear();
    switch (statement.kind) {
    case StatementKind::Count:
        sql = "SELECT COUNT(*) FROM " + table;
        return RenderConditions(statement, dialect, "", sql, values, error);
    case StatementKind::Select: {
        const std::string qualifier = "t.";
        std::string columns;
        for (const ColumnInfo* column : statement.selectColumns)
            columns += (columns.empty() ? "" : ", ") + qualifier + QuoteName(column->name, dialect);
        const bool anchored = anchor && anchor->position < statement.offset;
        const PageAnchor* after = anchored ? anchor : nullptr;
        const long long offset = anchored ? statement.offset - anchor->position - 1 : statement.offset;
        const std::string limit =
            " LIMIT " + std::to_string(statement.count) + " OFFSET " + std::to_string(offset);
        if (anchor && anchor->versionOwner >= 0)
            columns += ", COALESCE((SELECT version FROM " + QuoteName(kOwnerVersionTable, dialect) + " WHERE " +
                       QuoteName("user_id", dialect) + " = " + std::to_string(anchor->versionOwner) + "), 0)";
        // On SQLite a page a few rows from the start of its order or from its anchor reads its rows
        // straight away; only pages further on pay for the join. MariaDB may walk its primary key
        // for such a query, so it always takes the join.
        if (!statement.hasLimit || (dialect == Dialect::SQLite && offset < 100)) {
            sql = "SELECT " + columns + " FROM " + PageSource(statement, dialect);
            if (!AppendFilterAndOrder(statement, dialect, after, sql, values, error))
                return false;
            if (statement.hasLimit)
                sql += limit;
            return true;
        }
        // Deep pages: find the row ids of the page on the index first, then read only those rows.
        std::string inner =
            "SELECT t." + QuoteName(kRowIdColumn, dialect) + " FROM " + PageSource(statement, dialect);
        if (!AppendFilterAndOrder(statement, dialect, after, inner, values, error))
            return false;
        inner += limit;
        sql = "SELECT " + columns + " FROM " + table + " t JOIN (" + inner + ") page ON t." +
              QuoteName(kRowIdColumn, dialect) + " = page." + QuoteName(kRowIdColumn, dialect) +
              OrderClause(statement, dialect, qualifier);
        return true;
    }
    case StatementKind::Insert: {
        std::string names, placeholders;
        for (const auto& assignment : statement.assignments) {
            if (!Bind(*assignment.first, assignment.second, true, false, values, error))
                return false;
            names += (names.empty() ? "" : ", ") + QuoteName(assignment.first->name, dialect);
            placeholders += (placeholders.empty() ? "" : ", ") + Placeholder(values);
        }
        sql = "INSERT INTO " + table + " (" + names + ") VALUES (" + placeholders + ")";
        return true;
    }
    case StatementKind::Update: {
        sql = "UPDATE " + table + " SET ";
        bool first = true;
        for (const auto& assignment : statement.assignments) {
            if (!Bind(*assignment.first, assignment.second, true, false, values, error))
                return false;
            sql += (first ? "" : ", ") + QuoteName(assignment.first->name, dialect) + " = " + Placeholder(values);
            first = false;
        }
        return RenderConditions(statement, dialect, "", sql, values, error);
    }
    case StatementKind::Delete:
        sql = "DELETE FROM " + table;
        return RenderConditions(statement, dialect, "", sql, values, error);
    }
    return false;
}

} // namespace server
