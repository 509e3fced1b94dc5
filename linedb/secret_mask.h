// Passwords kept out of what the programs print: libpq and the server may quote the
// connection text back (a malformed URI is named with the token that broke it), so
// every message from them is masked with the secrets found in that text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The passwords that connection text holds, as written and percent-decoded: a URI's
// user:password@, its password= query parameter, a password= keyword (quoted or not).
// Empty strings are left out.
std::vector<std::string> ConnectionSecrets(std::string_view connection);

// message with every secret, and every password= value it holds itself, as "***".
std::string MaskSecrets(std::string message, const std::vector<std::string>& secrets);
