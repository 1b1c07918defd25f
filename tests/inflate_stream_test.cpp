// Hand-made streams through the whole decoder.
#include <gtest/gtest.h>
