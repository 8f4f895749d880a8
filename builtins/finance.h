// The formulas of the finance builtins.
#pragma once

#include <cstdint>

#include "numeric/bigfloat.h"

// The month search gives up (-1) after this many steps.
constexpr int64_t kFinanceSearchLimit = 2000000;

// Months of a monthly savings plan: the first month count, on the grid of the
// search's steps (1, then 0.5, 0.2 and 0.01 as the target nears), at which the
// amount reaches `amount`. -1 when the amount is 0 or less, the payment is 0 or
// less, or the amount is not reached within kFinanceSearchLimit steps.
// k is the yearly rate after tax; model 0 simple, 1 effective, 2 nominal.
double Finance_SolveSaving(double payment, double amount, double k, int model);

// finance_saving and finance_deposit on BigFloat: the amount when it is 0,
// else the payment when it is 0, else the months when they are 0. False when
// none of the three is 0 or the model is unknown (0..2 and 0..4).
bool Finance_Saving(const BigFloat& payment, const BigFloat& months, const BigFloat& amount, const BigFloat& rate,
                    const BigFloat& tax, int model, BigFloat* out);
bool Finance_Deposit(const BigFloat& principal, const BigFloat& months, const BigFloat& amount, const BigFloat& rate,
                     const BigFloat& tax, int model, BigFloat* out);
