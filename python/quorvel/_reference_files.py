"""The names of the six reference files a folder holds, in the order the plug-in loads them: the
enciphered names and the plaintext names they are made from (as src/refdata/reference_files.h
names them for the library and the command)."""

ENCIPHERED_SUFFIX = ".enc"
PLAIN_NAMES = (
    "ValidationLists.csv",
    "Lists.csv",
    "RuleDefs.csv",
    "TriggerAndRulesToHrg.csv",
    "Combination.csv",
    "Code.csv",
)
NAMES = tuple(name + ENCIPHERED_SUFFIX for name in PLAIN_NAMES)
