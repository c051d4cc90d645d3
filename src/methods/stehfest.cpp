#include "methods/stehfest.hpp"

#include <cmath>
#include <stdexcept>

#include "bridge/eval_fs.hpp"

namespace ivra {

// Stehfest's weights, h = N/2:
//
//   V_k = (-1)^(k+h) sum_{j=floor((k+1)/2)}^{min(k,h)}
//             j^h (2j)! / ((h-j)! j! (j-1)! (k-j)! (2j-k)!)
//
// Each entry is that sum evaluated in IEEE double arithmetic, in this order:
// numerator j^h * (2j)! (one rounding); denominator
// ((((h-j)! * j!) * (j-1)!) * (k-j)!) * (2j-k)! left to right; one division
// per term; terms added in increasing j from 0.0; the sign applied last.
// Every power and factorial is exact as a double.  This is not the correctly
// rounded weight in 17 of the 110 places (an ulp away); the double evaluation
// is what the method has always used, and the tests regenerate every row
// by it.
const double StehfestWeightTable[10][21] = {
    {2.0, -2.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0},  // N = 2
    {-2.0, 26.0, -48.0, 24.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0},  // N = 4
    {1.0, -49.0, 366.0, -858.0, 810.0, -270.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0},  // N = 6
    {-0.3333333333333333, 48.333333333333336, -906.0, 5464.666666666666, -14376.666666666666, 18730.0, -11946.666666666666, 2986.6666666666665, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0},  // N = 8
    {0.08333333333333333, -32.083333333333336, 1279.0, -15623.666666666666, 84244.16666666666, -236957.5, 375911.6666666667, -340071.6666666667, 164062.5, -32812.5, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0},  // N = 10
    {-0.016666666666666666, 16.016666666666666, -1247.0, 27554.333333333332, -263280.8333333333, 1324138.7, -3891705.533333333, 7053286.333333333, -8005336.5, 5552830.5, -2155507.2, 359251.2, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0},  // N = 12
    {0.002777777777777778, -6.402777777777779, 924.05, -34597.927777777775, 540321.1111111111, -4398346.366666667, 21087591.777777776, -63944913.04444444, 127597579.55, -170137188.08333334, 150327467.03333333, -84592161.5, 27478884.766666666, -3925554.966666667, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0},  // N = 14
    {-0.0003968253968253968, 2.1337301587301587, -551.0166666666667, 33500.16111111111, -812665.1111111111, 10076183.766666666, -73241382.97777778, 339059632.07301587, -1052539536.2785714, 2259013328.5833335, -3399701984.4333334, 3582450461.7, -2591494081.366667, 1227049828.7666667, -342734555.4285714, 42841819.428571425, 0.0, 0.0, 0.0, 0.0, 0.0},  // N = 16
    {4.96031746031746e-05, -0.6095734126984128, 274.5940476190476, -26306.956746031745, 957257.2013888889, -17358694.84583333, 182421222.64722222, -1218533288.3091269, 5491680025.283035, -17362131115.206844, 39455096903.52738, -65266516985.175, 78730068328.22083, -68556444196.120834, 41984343475.05357, -17160934711.839287, 4204550039.102679, -467172226.56696427, 0.0, 0.0, 0.0},  // N = 18
    {-5.5114638447971785e-06, 0.1523864638447972, -117.4654761904762, 17342.449338624338, -922806.9289021164, 23774087.787103176, -349421166.1953703, 3241369852.2318783, -20276948307.237797, 89464829823.79723, -287020921147.10266, 682992010281.5115, -1219082330054.3738, 1637573800842.0137, -1647177486836.1172, 1221924554444.2256, -648806558817.5326, 233316653213.70587, -50913800705.46738, 5091380070.546738, 0.0},  // N = 20
};

namespace {

constexpr double ln2 = 0.6931471805599453;
constexpr int max_terms = 20;

void check_terms(std::int32_t N) {
    if (N < 2 || N > max_terms || N % 2 != 0) {
        throw std::invalid_argument("Invalid N: N must be even and between 2 and 20");
    }
}

// The N points k*a, a = ln2/t, of one time.
void stehfest_points(std::int32_t N, double t, double* s) {
    const double a = ln2 / t;
    for (std::int32_t k = 1; k <= N; ++k) s[k - 1] = static_cast<double>(k) * a;
}

// a * sum_k V_k F_k, the sum taken by fused multiply-adds in increasing k.
// Both call forms use this one routine, so a time gives the same bits in
// either.
double stehfest_combine(std::int32_t N, double t, const double* F) {
    const double a = ln2 / t;
    const double* V = StehfestWeightTable[N / 2 - 1];
    double sum = 0.0;
    for (std::int32_t k = 0; k < N; ++k) sum = std::fma(V[k], F[k], sum);
    return sum * a;
}

}  // namespace

double stehfest_scalar(const Stehfest& self, const py::function& Fs, double t) {
    check_time_positive(t, "Stehfest");
    const std::int32_t N = self.N;
    check_terms(N);
    RealBatch batch(N);
    stehfest_points(N, t, batch.points());
    const FsValues<double> F = eval_fs_real(Fs, std::move(batch));
    return stehfest_combine(N, t, F.data());
}

py::array_t<double> stehfest_array(const Stehfest& self, const py::function& Fs,
                                   const TimeArg& t) {
    const Times times = take_times(t, "Stehfest");
    const std::int32_t N = self.N;
    check_terms(N);
    check_times_positive(times, "Stehfest");
    const std::int32_t n = times.count();

    RealBatch batch(batch_count(N, n, "Stehfest"));
    double* s = batch.points();
    for (std::int32_t j = 0; j < n; ++j) stehfest_points(N, times[j], s + std::int64_t{j} * N);
    const FsValues<double> F = eval_fs_real(Fs, std::move(batch));

    py::array_t<double> result = new_result(n);
    double* out = result.mutable_data();
    for (std::int32_t j = 0; j < n; ++j) {
        out[j] = stehfest_combine(N, times[j], F.data() + std::int64_t{j} * N);
    }
    return result;
}

}  // namespace ivra
