#include "locator_roots.h"

#include <array>
#include <utility>

namespace zeecc {
namespace {

constexpr int kOrder = GaloisField::kOrder;
constexpr int kFieldBits = GaloisField::kBits;
// Squares of polynomials below the locator's degree reach twice that degree before reduction.
constexpr int kMaxDegree = 2 * kCorrectableBits;

struct Poly {
  int degree = -1;  // -1 for the zero polynomial
  std::array<uint16_t, kMaxDegree + 1> c{};

  void Trim() {
    while (degree >= 0 && c[static_cast<std::size_t>(degree)] == 0) --degree;
  }
};

// Polynomial arithmetic over GF(2^14) through the logarithm tables.
class PolyArith {
 public:
  explicit PolyArith(const GaloisField& field) : field_(field), exp_(field.ExpTable()) {}

  // a mod m (m non-zero), in place; with quotient non-null the quotient is written there.
  void Reduce(Poly& a, const Poly& m, Poly* quotient = nullptr) const {
    const int d = m.degree;
    if (quotient != nullptr) {
      *quotient = Poly{};
      quotient->degree = a.degree - d;
    }
    if (a.degree < d) {
      if (quotient != nullptr) quotient->degree = -1;
      return;
    }
    // Zero coefficients of m carry kLogOfZero and contribute zeros: no branch in the inner loop.
    std::array<int, kMaxDegree + 1> log;
    for (int j = 0; j < d; ++j) log[j] = field_.LogOrZero(m.c[j]);
    const int lead_log = field_.Log(m.c[d]);
    for (int k = a.degree; k >= d; --k) {
      const uint16_t top = a.c[k];
      if (top == 0) continue;
      a.c[k] = 0;
      int factor = field_.Log(top) - lead_log;
      if (factor < 0) factor += kOrder;
      if (quotient != nullptr) quotient->c[k - d] = exp_[factor];
      uint16_t* low = a.c.data() + (k - d);
      // Top down, so that the next step's leading coefficient is ready first.
      for (int j = d - 1; j >= 0; --j) low[j] ^= exp_[factor + log[j]];
    }
    a.degree = d - 1;
    a.Trim();
  }

  void MakeMonic(Poly& a) const {
    const int inverse = kOrder - field_.Log(a.c[a.degree]);
    for (int i = 0; i <= a.degree; ++i) {
      if (a.c[i] != 0) a.c[i] = exp_[field_.Log(a.c[i]) + inverse];
    }
  }

  // Monic greatest common divisor; a is non-zero.
  Poly Gcd(const Poly& a, const Poly& b) const {
    Poly first = a;
    Poly second = b;
    Poly* high = &first;
    Poly* low = &second;
    while (low->degree >= 0) {
      Reduce(*high, *low);
      std::swap(high, low);
    }
    MakeMonic(*high);
    return *high;
  }

 private:
  const GaloisField& field_;
  const uint16_t* exp_;
};

// Squaring modulo f: (sum p_i x^i)^2 = sum p_i^2 x^(2i), so with x^(2i) mod f listed once for the
// 2i >= deg f, a square is a sum of independent products, half of the terms needing none.
class SquaringModulo {
 public:
  SquaringModulo(const GaloisField& field, const Poly& f) : field_(field), degree_(f.degree) {
    const uint16_t* exp = field.ExpTable();
    std::array<int, kCorrectableBits> f_log;
    for (int j = 0; j < degree_; ++j) f_log[j] = field.LogOrZero(f.c[j]);
    // power = x^k mod f, from k = deg f - 1 up to 2 (deg f - 1).
    std::array<uint16_t, kCorrectableBits> power{};
    power[degree_ - 1] = 1;
    for (int k = degree_; k <= 2 * (degree_ - 1); ++k) {
      const uint16_t top = power[degree_ - 1];
      for (int j = degree_ - 1; j > 0; --j) power[j] = power[j - 1];
      power[0] = 0;
      if (top != 0) {
        const int top_log = field.Log(top);
        for (int j = 0; j < degree_; ++j) power[j] ^= exp[top_log + f_log[j]];
      }
      if (k % 2 == 0) {
        for (int j = 0; j < degree_; ++j) even_power_log_[k / 2][j] = field.LogOrZero(power[j]);
      }
    }
  }

  Poly Square(const Poly& p) const {
    const uint16_t* exp = field_.ExpTable();
    Poly square;
    square.degree = degree_ - 1;
    for (int i = 0; i <= p.degree; ++i) {
      if (p.c[i] == 0) continue;
      const int log = (2 * field_.Log(p.c[i])) % kOrder;
      if (2 * i < degree_) {
        square.c[2 * i] ^= exp[log];
        continue;
      }
      const int* power = even_power_log_[i].data();
      for (int j = 0; j < degree_; ++j) square.c[j] ^= exp[log + power[j]];
    }
    square.Trim();
    return square;
  }

 private:
  const GaloisField& field_;
  int degree_;
  // even_power_log_[i][j]: log of coefficient j of x^(2i) mod f, for deg f <= 2i.
  std::array<std::array<int, kCorrectableBits>, kCorrectableBits> even_power_log_;
};

class Splitter {
 public:
  // residues[i] = x^(2^i) mod f for i = 0 .. 13.
  Splitter(const GaloisField& field, const PolyArith& arith, const std::vector<uint16_t>& quadratic,
           uint16_t no_solution, const Poly& f, const std::array<Poly, kFieldBits>& residues,
           uint16_t* roots)
      : field_(field),
        arith_(arith),
        quadratic_(quadratic),
        no_solution_(no_solution),
        f_(f),
        roots_(roots) {
    for (int i = 0; i < kFieldBits; ++i) {
      for (int j = 0; j < f.degree; ++j) residue_logs_[i][j] = field.LogOrZero(residues[i].c[j]);
    }
  }

  bool Split(const Poly& h, int first_beta) {
    if (h.degree <= 2) return Solve(h);
    for (int beta = first_beta; beta < kFieldBits; ++beta) {
      Poly trace = Trace(beta);
      if (h.degree < f_.degree) arith_.Reduce(trace, h);
      if (trace.degree <= 0) continue;  // constant on every root of h: no split
      const Poly common = arith_.Gcd(h, trace);
      if (common.degree <= 0 || common.degree >= h.degree) continue;
      Poly rest = h;
      Poly other;
      arith_.Reduce(rest, common, &other);
      if (rest.degree >= 0) return false;
      return Split(common, beta + 1) && Split(other, beta + 1);
    }
    // Two distinct roots differ in some Tr(alpha^beta x): h had a repeated root.
    return false;
  }

  int found() const { return found_; }

 private:
  // Tr(alpha^beta x) mod f = sum over i of alpha^(beta 2^i) x^(2^i) mod f, worked out once for
  // each beta the factors ask for.
  const Poly& Trace(int beta) {
    Poly& trace = traces_[beta];
    if (trace_done_[beta]) return trace;
    const uint16_t* exp = field_.ExpTable();
    const int degree = f_.degree;
    int beta_log = beta;
    for (int i = 0; i < kFieldBits; ++i) {
      const int* logs = residue_logs_[i].data();
      for (int j = 0; j < degree; ++j) trace.c[j] ^= exp[beta_log + logs[j]];
      beta_log = (2 * beta_log) % kOrder;
    }
    trace.degree = degree - 1;
    trace.Trim();
    trace_done_[beta] = true;
    return trace;
  }

 private:
  bool Solve(const Poly& h) {
    if (h.degree == 1) {
      if (h.c[0] == 0) return false;
      roots_[found_++] = h.c[0];
      return true;
    }
    // x^2 + a x + b with x = a y: y^2 + y = b / a^2.
    const uint16_t a = h.c[1];
    const uint16_t b = h.c[0];
    if (a == 0 || b == 0) return false;
    const uint16_t y = quadratic_[field_.Divide(b, field_.Multiply(a, a))];
    if (y == no_solution_) return false;
    roots_[found_++] = field_.Multiply(a, y);
    roots_[found_++] = field_.Multiply(a, static_cast<uint16_t>(y ^ 1));
    return true;
  }

  const GaloisField& field_;
  const PolyArith& arith_;
  const std::vector<uint16_t>& quadratic_;
  uint16_t no_solution_;
  const Poly& f_;
  uint16_t* roots_;
  std::array<std::array<int, kCorrectableBits>, kFieldBits> residue_logs_{};
  std::array<Poly, kFieldBits> traces_{};
  std::array<bool, kFieldBits> trace_done_{};
  int found_ = 0;
};

}  // namespace

LocatorRoots::LocatorRoots(const GaloisField& field)
    : field_(field), quadratic_(std::size_t{1} << kFieldBits, kNoSolution) {
  for (uint32_t y = 0; y < (1u << kFieldBits); y += 2) {
    const auto value = static_cast<uint16_t>(y);
    quadratic_[field_.Multiply(value, value) ^ value] = value;
  }
}

bool LocatorRoots::Find(const uint16_t* f, int degree, uint16_t* roots) const {
  if (degree < 1 || degree > kCorrectableBits || f[degree] != 1 || f[0] == 0) return false;
  Poly poly;
  poly.degree = degree;
  for (int i = 0; i <= degree; ++i) poly.c[i] = f[i];
  const PolyArith arith(field_);
  std::array<Poly, kFieldBits> residues;
  if (degree <= 2) {
    Splitter splitter(field_, arith, quadratic_, kNoSolution, poly, residues, roots);
    return splitter.Split(poly, 0) && splitter.found() == degree;
  }
  const SquaringModulo squaring(field_, poly);
  residues[0].degree = 1;
  residues[0].c[1] = 1;
  for (int i = 1; i < kFieldBits; ++i) residues[i] = squaring.Square(residues[i - 1]);
  const Poly last = squaring.Square(residues[kFieldBits - 1]);  // x^(2^14) mod f
  if (last.degree != 1 || last.c[1] != 1 || last.c[0] != 0) return false;
  Splitter splitter(field_, arith, quadratic_, kNoSolution, poly, residues, roots);
  return splitter.Split(poly, 0) && splitter.found() == degree;
}

}  // namespace zeecc
