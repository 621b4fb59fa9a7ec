// The default of the reference-key setting: the key reference folders are enciphered with unless a
// host sets another (CS_SetReferenceKey, the command's --key or QUORVEL_REFDATA_KEY). A constant;
// safe to share.
#ifndef QUORVEL_BASE_DEFAULT_KEY_H_
#define QUORVEL_BASE_DEFAULT_KEY_H_

namespace quorvel {

inline constexpr const char* kDefaultReferenceKey = "K_9058marigold";

}  // namespace quorvel

#endif  // QUORVEL_BASE_DEFAULT_KEY_H_
