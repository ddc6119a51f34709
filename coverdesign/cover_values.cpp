// The cover values' fields by the ordinal the templates store.
#include "coverdesign/cover_values.h"

#include <stdexcept>

namespace coverdesign {
namespace {

// Member pointers in TCoverFieldType order, so ordinal 5 (cfSender) reaches Sender; the array's
// size is fixed by kCoverFieldCount.
constexpr std::array<std::string TCoverValues::*, kCoverFieldCount> kFields = {
    &TCoverValues::Date,          &TCoverValues::Time,         &TCoverValues::Regarding,
    &TCoverValues::Recipient,     &TCoverValues::RecipientFax, &TCoverValues::Sender,
    &TCoverValues::SenderCompany, &TCoverValues::SenderFax,    &TCoverValues::SenderVoice};

} // namespace

// Ordinals outside 0..8 throw std::out_of_range instead of indexing past the table, in this
// overload and the writable one alike.
const std::string &TCoverValues::Field(int ordinal) const {
  if (ordinal < 0 || ordinal >= kCoverFieldCount)
    throw std::out_of_range("cover field ordinal");
  return this->*kFields[size_t(ordinal)];
}

std::string &TCoverValues::Field(int ordinal) {
  if (ordinal < 0 || ordinal >= kCoverFieldCount)
    throw std::out_of_range("cover field ordinal");
  return this->*kFields[size_t(ordinal)];
}

} // namespace coverdesign
