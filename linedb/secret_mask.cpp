/*
 * Scans text for passwords in two steps that share one finder, KeywordValues. ConnectionSecrets
 * uses it, plus a look at the URI's user information, to gather secrets through Add, and returns
 * them longest first. MaskSecrets replaces those strings in a message, then runs the finder on the
 * result to cover password values the list did not hold. Its loop relies on the list having no
 * empty string, which Add ensures.
 */
#include "linedb/secret_mask.h"

#include <algorithm>

namespace {

constexpr std::string_view kMask = "***";
constexpr std::string_view kKeyword = "password";

// Gives -1 for a character that is no hex digit, which PercentDecoded tests before it combines two
// digits.
int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// %XX sequences decoded; a broken one is kept as written (the secret may be malformed).
std::string PercentDecoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
            HexValue(text[i + 2]) >= 0) {
            // For example, %40 gives 4 * 16 + 0 = 64, an '@'.
            out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Stores a secret as written and decoded, each once, because a message may quote either form. An
// empty one must stay out: it would match at every position and MaskSecrets would never finish.
void Add(std::vector<std::string>& secrets, std::string_view secret) {
    if (secret.empty()) {
        return;
    }
    for (const std::string& form : {std::string(secret), PercentDecoded(secret)}) {
        if (!form.empty() && std::find(secrets.begin(), secrets.end(), form) == secrets.end()) {
            secrets.push_back(form);
        }
    }
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Values of "password = value" anywhere in text (keyword=value form, and URI query
// parameters, which end at '&'): start and length of each value as written.
std::vector<std::pair<std::size_t, std::size_t>> KeywordValues(std::string_view text) {
    std::vector<std::pair<std::size_t, std::size_t>> values;
    for (std::size_t at = text.find(kKeyword); at != std::string_view::npos;
         at = text.find(kKeyword, at + 1)) {
        std::size_t i = at + kKeyword.size();
        while (i < text.size() && IsSpace(text[i])) {
            ++i;
        }
        // The bare word without '=' is no setting; the search goes on one character further.
        if (i >= text.size() || text[i] != '=') {
            continue;
        }
        ++i;
        while (i < text.size() && IsSpace(text[i])) {
            ++i;
        }
        const std::size_t start = i;
        if (i < text.size() && text[i] == '\'') {
            ++i;
            while (i < text.size() && text[i] != '\'') {
                // Stepping over the escaped character keeps \' from ending the value. A backslash
                // at the very end takes i one past the text, which the min below brings back.
                i += text[i] == '\\' ? 2 : 1;
            }
            i = std::min(i + 1, text.size());
        } else {
            while (i < text.size() && !IsSpace(text[i]) && text[i] != '&' && text[i] != '"') {
                ++i;
            }
        }
        if (i > start) {
            values.emplace_back(start, i - start);
        }
    }
    return values;
}

}  // namespace

std::vector<std::string> ConnectionSecrets(std::string_view connection) {
    std::vector<std::string> secrets;
    for (const auto& [start, length] : KeywordValues(connection)) {
        std::string_view value = connection.substr(start, length);
        // The value still has its quotes here: 'a\'b' yields a\'b as quoted and a'b as plain, and
        // the whole value is added too. An unterminated quote loses only its opening mark.
        if (value.size() >= 2 && value.front() == '\'') {
            // Quoted: backslash escapes a quote or a backslash.
            const std::string_view quoted =
                value.substr(1, value.size() - (value.back() == '\'' ? 2 : 1));
            std::string plain;
            for (std::size_t i = 0; i < quoted.size(); ++i) {
                if (quoted[i] == '\\' && i + 1 < quoted.size()) {
                    ++i;
                }
                plain += quoted[i];
            }
            Add(secrets, quoted);
            Add(secrets, plain);
        }
        Add(secrets, value);
    }
    for (std::string_view scheme : {"postgresql://", "postgres://"}) {
        if (connection.substr(0, scheme.size()) != scheme) {
            continue;
        }
        std::string_view rest = connection.substr(scheme.size());
        // The user information ends at the last '@' before the path or the query; a
        // password with an unencoded '/' or '?' still counts up to the last '@'.
        std::size_t at = rest.substr(0, rest.find_first_of("/?")).rfind('@');
        // With u:p/w@h the part before '/' has no '@', so the search over the whole rest finds the
        // password p/w.
        if (at == std::string_view::npos) {
            at = rest.rfind('@');
        }
        if (at != std::string_view::npos) {
            const std::string_view user = rest.substr(0, at);
            // The first colon ends the user name, so a password may itself contain colons.
            const std::size_t colon = user.find(':');
            if (colon != std::string_view::npos) {
                Add(secrets, user.substr(colon + 1));
            }
        }
    }
    // Longest first, so that a secret inside another is not masked half.
    std::sort(secrets.begin(), secrets.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    return secrets;
}

std::string MaskSecrets(std::string message, const std::vector<std::string>& secrets) {
    for (const std::string& secret : secrets) {
        // Searching resumes behind the inserted mask, so a secret made of asterisks cannot match
        // it again and loop forever.
        for (std::size_t at = message.find(secret); at != std::string::npos;
             at = message.find(secret, at + kMask.size())) {
            message.replace(at, secret.size(), kMask);
        }
    }
    const auto values = KeywordValues(message);
    // Back to front, since a replacement changes the length and would shift the offsets of values
    // after it.
    for (auto value = values.rbegin(); value != values.rend(); ++value) {
        message.replace(value->first, value->second, kMask);
    }
    return message;
}
