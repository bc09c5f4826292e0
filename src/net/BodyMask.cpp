/*
 * Replaces password values in a request body before it is logged, working on tokens instead of a
 * full SQL parse. Tokenise splits the text into words, quoted literals and single punctuation
 * characters, which hold only offsets, so the text must stay unchanged while they are in use.
 * MaskPasswords keeps a flag per token: it flags literals that follow a secret column and an
 * equals sign, lets MarkInsertValues flag those matched by position, then copies the body with the
 * flagged ranges replaced. Both passes ask IsSecretColumn which names are secret.
 */
#include "net/BodyMask.h"

#include <cctype>
#include <cstring>
#include <strings.h>
#include <vector>

namespace net {
namespace {

enum class TokenKind { Word, Literal, Punct };

struct Token {
    TokenKind kind;
    size_t start;
    size_t end; // one past the last character
};

const std::string kApos = "&apos;";

// The columns whose values never appear in a log.
const char* const kSecretColumns[] = {"password", "comp_web_LogPwd"};

// Length of the quote at the position (a plain quote or the entity), 0 when there is none.
size_t QuoteAt(const std::string& text, size_t position)
{
    if (position >= text.size())
        return 0;
    if (text[position] == '\'')
        return 1;
    if (text.compare(position, kApos.size(), kApos) == 0)
        return kApos.size();
    return 0;
}

bool IsWordChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

std::vector<Token> Tokenise(const std::string& text)
{
    std::vector<Token> tokens;
    size_t position = 0;
    while (position < text.size()) {
        const char c = text[position];
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++position;
        } else if (size_t open = QuoteAt(text, position)) {
            // A literal that is never closed runs to the end of the text, so its whole remainder
            // counts as the value.
            size_t scan = position + open;
            while (scan < text.size()) {
                size_t close = QuoteAt(text, scan);
                if (close == 0) {
                    ++scan;
                    continue;
                }
                // A quote directly after a closing quote is an escaped one and the literal goes
                // on. In 'it''s' the quote at 3 is followed by one at 4, so the scan resumes at 5
                // and ends after the quote at 6, giving the token 0 to 7.
                scan += close;
                size_t doubled = QuoteAt(text, scan);
                if (doubled == 0)
                    break;
                scan += doubled;
            }
            tokens.push_back({TokenKind::Literal, position, scan});
            position = scan;
        } else if (IsWordChar(c)) {
            size_t end = position;
            while (end < text.size() && IsWordChar(text[end]))
                ++end;
            tokens.push_back({TokenKind::Word, position, end});
            position = end;
        } else {
            tokens.push_back({TokenKind::Punct, position, position + 1});
            ++position;
        }
    }
    return tokens;
}

bool IsWord(const std::string& text, const Token& token, const char* word)
{
    // The lengths are compared first because the token is not terminated in the text; otherwise a
    // longer word that merely begins with this one would match.
    return token.kind == TokenKind::Word && token.end - token.start == strlen(word) &&
           strncasecmp(text.c_str() + token.start, word, token.end - token.start) == 0;
}

bool IsSecretWord(const std::string& text, const Token& token)
{
    return token.kind == TokenKind::Word &&
           IsSecretColumn(std::string_view(text).substr(token.start, token.end - token.start));
}

bool IsPunct(const std::string& text, const Token& token, char c)
{
    return token.kind == TokenKind::Punct && text[token.start] == c;
}

// Marks the literals of "INSERT INTO t( …, password, … ) values( … )" that sit under a secret column.
void MarkInsertValues(const std::string& text, const std::vector<Token>& tokens, std::vector<bool>& secret)
{
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (!IsWord(text, tokens[i], "INSERT"))
            continue;
        size_t j = i + 1;
        while (j < tokens.size() && !IsPunct(text, tokens[j], '('))
            ++j;
        // Columns and values are paired by counting commas from 0. For t(id, password) values('7',
        // 'x') secretColumns holds 1, and 'x' is reached with value at 1, so only it is flagged.
        std::vector<size_t> secretColumns;
        size_t column = 0;
        for (++j; j < tokens.size() && !IsPunct(text, tokens[j], ')'); ++j) {
            if (IsPunct(text, tokens[j], ','))
                ++column;
            else if (IsSecretWord(text, tokens[j]))
                secretColumns.push_back(column);
        }
        while (j < tokens.size() && !IsWord(text, tokens[j], "values"))
            ++j;
        while (j < tokens.size() && !IsPunct(text, tokens[j], '('))
            ++j;
        size_t value = 0;
        int depth = 0;
        for (++j; j < tokens.size(); ++j) {
            // Commas inside nested parentheses do not separate values: in values(f('a', 'b'), 'x')
            // the 'x' has index 1, not 2. The parenthesis that closes the list is the one met at
            // depth 0.
            if (IsPunct(text, tokens[j], '(')) {
                ++depth;
            } else if (IsPunct(text, tokens[j], ')')) {
                if (depth-- == 0)
                    break;
            } else if (depth == 0 && IsPunct(text, tokens[j], ',')) {
                ++value;
            } else if (tokens[j].kind == TokenKind::Literal) {
                for (size_t secretColumn : secretColumns)
                    if (secretColumn == value)
                        secret[j] = true;
            }
        }
        // The outer loop resumes after this value list. The searches above may have left j past
        // the end when a part of the statement is absent, hence the bound.
        i = j < tokens.size() ? j : tokens.size();
    }
}

} // namespace

bool IsSecretColumn(std::string_view column)
{
    for (const char* secret : kSecretColumns)
        if (column.size() == strlen(secret) && strncasecmp(column.data(), secret, column.size()) == 0)
            return true;
    return false;
}

std::string MaskPasswords(const std::string& body)
{
    const std::vector<Token> tokens = Tokenise(body);
    std::vector<bool> secret(tokens.size(), false);
    // Adding to i instead of subtracting from the size keeps the bound right for fewer than three
    // tokens, where an unsigned subtraction would wrap.
    for (size_t i = 0; i + 2 < tokens.size(); ++i) {
        if (IsSecretWord(body, tokens[i]) && IsPunct(body, tokens[i + 1], '=') &&
            tokens[i + 2].kind == TokenKind::Literal)
            secret[i + 2] = true;
    }
    MarkInsertValues(body, tokens, secret);

    std::string masked;
    masked.reserve(body.size());
    size_t copied = 0;
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (!secret[i])
            continue;
        const Token& token = tokens[i];
        // The opening quote's own form, 1 or 6 characters long, is written on both sides of the
        // asterisks, so the log keeps the notation of the body. The fixed five asterisks also hide
        // the length of the value.
        const size_t quote = QuoteAt(body, token.start);
        masked.append(body, copied, token.start - copied);
        masked.append(body, token.start, quote);
        masked += "*****";
        masked.append(body, token.start, quote);
        copied = token.end;
    }
    masked.append(body, copied, std::string::npos);
    return masked;
}

} // namespace net
