#pragma once

#include <cstdint>
#include <map>
#include <string>

// A SQLite file of generated contacts kept between runs of a benchmark, so that a large seed is
// made once: it is used again while its schema is the endpoint's present one and it holds exactly
// the wanted contacts of each owner (and no accounts); otherwise it is seeded afresh.
class CKeptDatabase {
public:
    // Contacts wanted, by owner.
    using Counts = std::map<uint32_t, size_t>;

    CKeptDatabase(std::string path, Counts counts) : m_path(std::move(path)), m_counts(std::move(counts)) {}

    // Makes sure the file holds what is wanted, seeding it (with orrindale-server seed-contacts,
    // its progress on standard error) when it does not. False with the reason in error when that
    // fails. scratch is a folder for a fresh database to compare the schema with.
    [[nodiscard]] bool Ensure(const std::string& scratch, std::string& error);
    // Copies the file to another, which a run may then change. False when that fails.
    [[nodiscard]] bool CopyTo(const std::string& target, std::string& error) const;
    const std::string& Path() const { return m_path; }

private:
    // Why the file cannot be used as it is; empty when it can.
    std::string Mismatch(const std::string& scratch) const;
    bool Seed(std::string& error) const;

    std::string m_path;
    Counts m_counts;
};
