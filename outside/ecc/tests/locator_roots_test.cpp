// The root finder on locators built from known roots: it must find exactly those, and refuse
// polynomials that are no product of distinct linear factors over the field.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "galois_field.h"
#include "locator_roots.h"

namespace zeecc_test {
namespace {

using zeecc::GaloisField;
using zeecc::LocatorRoots;

// Each test multiplies known factors into a polynomial and hands it to the finder, so the expected
// answer comes from the construction and not from a second root finder.
class ZeEccLocatorRootsTest : public ::testing::Test {
 protected:
  // Coefficients, lowest first, of the product of the factors (each lowest first).
  std::vector<uint16_t> Product(const std::vector<std::vector<uint16_t>>& factors) const {
    // The empty product: without factors the result is the constant 1, of degree 0.
    std::vector<uint16_t> product{1};
    for (const auto& factor : factors) {
      // Degrees add, so the lengths add less one: 3 coefficients times 2 give 4.
      std::vector<uint16_t> next(product.size() + factor.size() - 1, 0);
      for (size_t i = 0; i < product.size(); ++i) {
        for (size_t j = 0; j < factor.size(); ++j) {
          // Addition in the field is XOR. For {2, 1} times {3, 1} the middle coefficient collects
          // 3 and 2, which gives 3 ^ 2 = 1.
          next[i + j] ^= field_.Multiply(product[i], factor[j]);
        }
      }
      product = next;
    }
    return product;
  }

  // The set drops duplicates, so the loop draws until `count` different values are in; `count`
  // must not exceed kOrder or it would never end. Drawing starts at 1 because zero is no
  // acceptable root. The result is ascending, which the comparison with the sorted findings relies
  // on.
  std::vector<uint16_t> DistinctRoots(std::mt19937& rng, int count) const {
    std::uniform_int_distribution<int> element(1, GaloisField::kOrder);
    std::set<uint16_t> roots;
    while (static_cast<int>(roots.size()) < count)
      roots.insert(static_cast<uint16_t>(element(rng)));
    return {roots.begin(), roots.end()};
  }

  // Subtraction equals addition here, so x + r vanishes exactly at r; lowest first that is {r, 1}.
  std::vector<std::vector<uint16_t>> LinearFactors(const std::vector<uint16_t>& roots) const {
    std::vector<std::vector<uint16_t>> factors;
    for (uint16_t r : roots) factors.push_back({r, 1});
    return factors;
  }

  // `roots` gets one entry per coefficient, one more than the degree, so a caller cuts it to the
  // degree before comparing.
  bool Find(const std::vector<uint16_t>& f, std::vector<uint16_t>& roots) const {
    roots.assign(f.size(), 0);
    return finder_.Find(f.data(), static_cast<int>(f.size()) - 1, roots.data());
  }

  GaloisField field_;
  // Built from field_, which therefore has to stay declared before it.
  LocatorRoots finder_{field_};
};

TEST_F(ZeEccLocatorRootsTest, FindsEveryRootOfEveryDegree) {
  std::mt19937 rng(41);
  for (int degree = 1; degree <= 40; ++degree) {
    for (int trial = 0; trial < 5; ++trial) {
      const std::vector<uint16_t> expected = DistinctRoots(rng, degree);
      std::vector<uint16_t> found;
      ASSERT_TRUE(Find(Product(LinearFactors(expected)), found)) << "degree " << degree;
      found.resize(static_cast<size_t>(degree));
      std::sort(found.begin(), found.end());
      ASSERT_EQ(found, expected) << "degree " << degree;
    }
  }
}

TEST_F(ZeEccLocatorRootsTest, RefusesWhatIsNoProductOfDistinctLinearFactors) {
  std::mt19937 rng(42);
  // y^2 + y + c has no root in the field for a c of trace 1; find one.
  uint16_t no_root_constant = 0;
  // y and y + 1 give the same y^2 + y, so at most half of the constants have a root and the search
  // ends. It can skip c = 0, which has the root 0.
  for (uint16_t c = 1; no_root_constant == 0; ++c) {
    bool has_root = false;
    for (uint32_t y = 0; y <= GaloisField::kOrder && !has_root; ++y) {
      const auto v = static_cast<uint16_t>(y);
      has_root = (field_.Multiply(v, v) ^ v ^ c) == 0;
    }
    if (!has_root) no_root_constant = c;
  }
  // Each case below adds two degrees, so 38 reaches degree 40, the highest the test above covers.
  for (int linear : {0, 1, 5, 20, 38}) {
    auto factors = LinearFactors(DistinctRoots(rng, linear));
    const auto distinct = factors;

    auto repeated = distinct;
    // With 5 factors the first one ends up three times in a product of degree 7; with none, root 7
    // stands twice.
    repeated.push_back(repeated.empty() ? std::vector<uint16_t>{7, 1} : repeated.front());
    repeated.push_back(repeated.back());
    std::vector<uint16_t> found;
    EXPECT_FALSE(Find(Product(repeated), found)) << "repeated root, " << linear << " others";

    auto irreducible = distinct;
    irreducible.push_back({no_root_constant, 1, 1});
    EXPECT_FALSE(Find(Product(irreducible), found)) << "irreducible quadratic, " << linear;

    auto zero = distinct;
    // {0, 1} is the factor x, which makes the constant term 0; {3, 1} brings the degree to
    // `linear` + 2 as in the other cases.
    zero.push_back({0, 1});
    zero.push_back({3, 1});
    EXPECT_FALSE(Find(Product(zero), found)) << "root zero, " << linear << " others";
  }
}

}  // namespace
}  // namespace zeecc_test
