#include "filesystem/encoding.hpp"
// Built with ICU in the host foundation work.
