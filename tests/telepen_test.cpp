#include <gtest/gtest.h>

#include "symbologies/encode_symbol.h"
