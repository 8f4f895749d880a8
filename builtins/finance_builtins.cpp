// Finance builtins: finance_saving (a fixed monthly deposit) and
// finance_deposit (one lump sum left to grow). The script passes 0 for the
// quantity it wants: the amount, else the payment, else the months.
#include "builtins/finance.h"

#include <cmath>

#include "builtins/builtin_args.h"
#include "builtins/math_builtins.h"
#include "interp/builtin_table.h"
#include "numeric/mathkernels.h"

namespace {

BigFloat N(int n) { return BigFloat_FromInt(n); }

// a / b; a zero divisor is refused by the engine and gives 0.
BigFloat Div(const BigFloat& a, const BigFloat& b) {
    BigFloat q;
    // When the engine refuses the division, q is reset with BigFloat_Init, so callers go on with
    // that value instead of failing.
    if (!BigFloat_Div(a, b, &q)) BigFloat_Init(q);
    return q;
}

bool IsZero(const BigFloat& x) { return BigFloat_EqualInt(x, 0) != 0; }

}  // namespace

double Finance_SolveSaving(double payment, double amount, double k, int model) {
    // A payment of 0 or less never reaches a positive amount.
    if (amount <= 0.0 || payment <= 0.0) return -1.0;
    // The monthly rate for model 2; models 0 and 1 use k or r as their own formulas show.
    const double r = k / 12.0;
    const double w = 0.0833333358168602;  // one twelfth in single precision
    double g = 0.0, t = 0.0, s = 1.0;
    // The growth g is taken at month count t before t moves on, so the loop stops on the first t
    // whose g reached the amount.
    for (int64_t step = 0; g < amount; ++step) {
        if (step >= kFinanceSearchLimit) return -1.0;
        switch (model) {
            case 0: g = payment * t + r * ((t + 1.0) * payment * t * 0.5); break;
            case 1:
                g = payment * (std::pow(1.0 + k, (t + 1.0) / 12.0) - std::pow(1.0 + k, w)) /
                    (std::pow(1.0 + k, w) - 1.0);
                break;
            default: g = (std::pow(1.0 + r, t) - 1.0) * (1.0 + r) / r * payment; break;
        }
        const double d = amount - g;
        // The step only narrows as g grows. For example, payment 100, amount 250, k 0 under model
        // 0 gives g = 100 t: the step drops to 0.5 at t 1, 0.2 at t 1.5 and 0.01 at t 1.7, ending
        // near t 2.5.
        if (d < payment) {
            s = 0.01;
        } else if (d < 1.5 * payment) {
            s = 0.2;
        } else if (d < 2.0 * payment) {
            s = 0.5;
        }
        t = t + s;
    }
    // t was already advanced past the count that reached the amount, so one step is taken back.
    return t - s;
}

bool Finance_Saving(const BigFloat& p, const BigFloat& n, const BigFloat& amount, const BigFloat& rate,
                    const BigFloat& tax, int model, BigFloat* out) {
    if (model < 0 || model > 2) return false;
    const BigFloat k = rate * (N(1) - tax);
    const BigFloat r = Div(k, N(12));
    const BigFloat one = N(1);
    // Amount and payment both given means the months are wanted, so n must be 0. The search's -1
    // comes back as a value, not as false.
    if (!IsZero(amount) && !IsZero(p)) {
        if (!IsZero(n)) return false;
        double months =
            Finance_SolveSaving(BigFloat_ToDouble(p), BigFloat_ToDouble(amount), BigFloat_ToDouble(k), model);
        *out = BigFloat_FromDouble(months);
        return true;
    }
    BigFloat growth;
    switch (model) {
        case 0:
            if (IsZero(amount)) {
                // p n + (p n (n + 1) / 2) r
                *out = p * n + Div(p * n * (n + one), N(2)) * r;
                return true;
            }
            growth = n + Div(n * (n + one), N(2)) * r;
            break;
        case 1: {
            const BigFloat base = one + k;
            const BigFloat twelfth = Math_Pow(base, Div(one, N(12)));
            growth = Div(Math_Pow(base, Div(n + one, N(12))) - twelfth, twelfth - one);
            break;
        }
        default: {
            const BigFloat base = one + r;
            growth = Div(base * (Math_Pow(base, n) - one), r);
            break;
        }
    }
    *out = IsZero(amount) ? p * growth : Div(amount, growth);
    return true;
}

bool Finance_Deposit(const BigFloat& p, const BigFloat& n, const BigFloat& amount, const BigFloat& rate,
                     const BigFloat& tax, int model, BigFloat* out) {
    if (model < 0 || model > 4) return false;
    const BigFloat one = N(1);
    const BigFloat k = rate * (one - tax);
    // The amount is asked first, then the principal, then the months. The value is 0, 1 or 2
    // respectively.
    const int computed = IsZero(amount) ? 0 : IsZero(p) ? 1 : IsZero(n) ? 2 : -1;
    if (computed < 0) return false;
    if (model == 0) {
        const BigFloat factor = one + rate * Div(n, N(12)) * (one - tax);
        if (computed == 0) *out = p * factor;
        if (computed == 1) *out = Div(amount, factor);
        if (computed == 2) *out = Div((Div(amount, p) - one) * N(12), k);
        return true;
    }
    // Periods per year and the rate of one period.
    static const int kMonthsPerPeriod[] = {0, 12, 6, 3, 1};
    // The months per compounding period, indexed by model. For example, model 3 with n = 24 gives
    // 8 periods at rate/4 · (1 − tax) each.
    const int months = kMonthsPerPeriod[model];
    // Model 1 compounds once a year at the after-tax yearly rate k.
    const BigFloat perPeriod = model == 1 ? k : Div(rate, N(12 / months)) * (one - tax);
    const BigFloat base = one + perPeriod;
    const BigFloat periods = months == 1 ? n : Div(n, N(months));
    if (computed == 0) *out = p * Math_Pow(base, periods);
    if (computed == 1) *out = Div(amount, Math_Pow(base, periods));
    if (computed == 2) {
        // The number of periods that turns p into the amount. It is scaled by the months per
        // period to give months.
        const BigFloat log = Math_LogBase(base, Div(amount, p));
        *out = months == 1 ? log : N(months) * log;
    }
    return true;
}

namespace {

using Solver = bool (*)(const BigFloat&, const BigFloat&, const BigFloat&, const BigFloat&, const BigFloat&, int,
                        BigFloat*);

// (payment, months, amount, rate, tax, model)
template <Solver Solve> ScriptValue* H_Finance(Interpreter* ip, BuiltinArgs& a) {
    BigFloat result;
    // The script's six numbers go to the solver in order. A solver that returns false yields
    // nullptr instead of a value.
    if (!Solve(a.Number(0), a.Number(1), a.Number(2), a.Number(3), a.Number(4), a.Int(5), &result)) return nullptr;
    return Builtin_NewBigFloat(ip, result);
}

// Builtin family: Finance
// The rows, in the order of the builtin table.
const BuiltinRow kRows[] = {
    {"finance_saving", H_Finance<Finance_Saving>, "nnnnnn"},
    {"finance_deposit", H_Finance<Finance_Deposit>, "nnnnnn"},
};

}  // namespace

void Builtins_InstallFinance() { Builtin_InstallRows(kRows); }
