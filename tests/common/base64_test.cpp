#include <gtest/gtest.h>
int p3;
