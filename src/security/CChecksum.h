#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The CRC registers behind the cipher's key derivations.
class CChecksum {
public:
    static CChecksum* GetInstance();

    // CRC-32 (IEEE 802.3, reflected) register after the last byte, without the final inversion.
    uint32_t CrcRegister32(const void* bytes, size_t length) const;
    uint32_t CrcRegister32(const std::string& bytes) const { return CrcRegister32(bytes.data(), bytes.size()); }

    // 64-bit register from the seed, stepped right over the CRC-64/ECMA-182 table, no inversion.
    uint64_t CrcRegister64(uint64_t seed, const void* bytes, size_t length) const;

private:
    CChecksum();
    uint32_t m_table32[256];
    uint64_t m_table64[256];
};
