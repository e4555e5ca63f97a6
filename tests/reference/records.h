// A second reading of S-records and Intel HEX, a record at a time into a
// map of addresses, written apart from src/image: what the image fuzz
// target holds the readers to.
#ifndef KELDRA_TESTS_REFERENCE_RECORDS_H_
#define KELDRA_TESTS_REFERENCE_RECORDS_H_

#include <cstdint>
#include <map>
#include <string>

// The bytes of `text` by address, or false when it is to be refused.
bool ReferenceSRecords(const std::string& text, std::map<uint64_t, uint8_t>* bytes);
bool ReferenceIntelHex(const std::string& text, std::map<uint64_t, uint8_t>* bytes);

#endif  // KELDRA_TESTS_REFERENCE_RECORDS_H_
