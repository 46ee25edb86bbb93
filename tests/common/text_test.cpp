#include <gtest/gtest.h>
int p2;
