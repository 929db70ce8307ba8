// The digest that identifies a day's records in QUVSEND.LOG: SHA-256 of the
// bytes, its first 16 bytes in lower-case hex (32 characters). A collision
// would make a new day look sent already, so the digest is a cryptographic
// one: no caller can shape a check to match an earlier day's.
#pragma once
#include <cstddef>
#include <string>

// The whole SHA-256 of len bytes at data, 64 hex characters.
std::string sha256_hex(const void* data, size_t len);

// The day's digest: the first 32 characters of sha256_hex.
std::string day_digest(const void* data, size_t len);
