/*
 * Compares integer pixel blending with the exact result, first sample by sample and then over
 * whole spans. The scalar `lerp` and `over` are checked against real or exact integer arithmetic,
 * and the span functions are then checked against those scalar forms, so a fault in a scalar form
 * should be looked for before one in a span.
 */
#include "PixelOps.h"

#include <QRandomGenerator>
#include <QTest>

#include <cmath>
#include <vector>

using namespace PixelOps;

class PixelOpsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void weights()
    {
        QCOMPARE(weight(0.5), WeightOne / 2);
        QCOMPARE(weight(0.8), 26214); // 0.8 × 32768 = 26214.4
        // Opacities outside 0 to 1 are clamped, and not-a-number becomes 0.
        QCOMPARE(weight(-1), 0);
        QCOMPARE(weight(std::nan("")), 0);
        QCOMPARE(weight(2), WeightOne);
    }

    void lerpRoundsToNearest()
    {
        // Every sample, several targets and opacities, against the real-valued result.
        for (const double opacity : {0.25, 0.5, 0.8, 0.123}) {
            const int w = weight(opacity);
            // Uses the rounded weight, not the opacity: 26214 / 32768 is slightly less than 0.8,
            // and the test is about the blend, not the weight's rounding.
            const double a = double(w) / WeightOne;
            for (const int target : {0, 16, 128, 255}) {
                for (int s = 0; s < 256; ++s) {
                    const double exact = (1 - a) * s + a * target;
                    QCOMPARE(int(lerp(std::uint8_t(s), std::uint8_t(target), w)), int(std::floor(exact + 0.5)));
                }
            }
        }
        QCOMPARE(int(lerp(255, 0, weight(0.5))), 128); // 127.5: halves go up
    }

    void overIsExactForEveryPremultipliedSample()
    {
        for (int a = 0; a < 256; ++a) {
            for (int s = 0; s <= a; ++s) {
                // For d = 100 and a = 55 the formula gives (2 × 100 × 200 + 255) / 510 = 78, and
                // the exact 78.43 rounds to the same.
                for (int d = 0; d < 256; ++d) {
                    // s + round(d·(255 − a) / 255) in integers.
                    const int expected = s + (2 * d * (255 - a) + 255) / 510;
                    if (over(std::uint8_t(d), std::uint8_t(s), std::uint8_t(a)) != expected)
                        QFAIL(qPrintable(QStringLiteral("over(%1, %2, %3)").arg(d).arg(s).arg(a)));
                }
            }
        }
        QCOMPARE(int(over(255, 200, 10)), 255); // not premultiplied: saturates instead of wrapping
    }

    // The span loops are vectorised: odd lengths and offsets exercise their heads and tails.
    void spansMatchTheScalarForms()
    {
        // Seeded anew for each run, so the samples differ from one run to the next.
        auto *random = QRandomGenerator::global();
        for (const std::size_t count : {std::size_t(1), std::size_t(7), std::size_t(33), std::size_t(1001)}) {
            // The extra element lets each span start at index 1, off any alignment.
            std::vector<std::uint8_t> samples(4 * count + 1), source(4 * count + 1), alpha(count + 1);
            // Fills whole 32-bit words, so the last byte stays 0.
            random->fillRange(reinterpret_cast<quint32 *>(samples.data()), samples.size() / 4);
            for (std::size_t i = 0; i < alpha.size(); ++i)
                alpha[i] = std::uint8_t(random->bounded(256));
            for (std::size_t i = 0; i < count; ++i) {
                // Premultiplied: no channel above its pixel's alpha.
                const auto a = std::uint8_t(random->bounded(256));
                for (int c = 0; c < 4; ++c)
                    source[1 + 4 * i + std::size_t(c)] = c == 3 ? a : std::uint8_t(random->bounded(a + 1));
            }
            const int w = weight(0.37);

            auto lerped = samples;
            lerpToward(lerped.data() + 1, count, 16, w);
            for (std::size_t i = 0; i < count; ++i)
                QCOMPARE(lerped[1 + i], lerp(samples[1 + i], 16, w));

            auto shaded = samples;
            // Alpha moves toward 255 while the colours move toward 0, so shading also makes a
            // pixel more opaque.
            const std::uint8_t black[4] = {0, 0, 0, 255};
            lerpToward4(shaded.data() + 1, count, black, w);
            for (std::size_t i = 0; i < 4 * count; ++i)
                QCOMPARE(shaded[1 + i], lerp(samples[1 + i], i % 4 == 3 ? 255 : 0, w));

            auto plane = samples;
            std::vector<std::uint8_t> planeSource(count + 1);
            // Kept at or below its alpha, as premultiplied samples must be.
            for (std::size_t i = 0; i <= count; ++i)
                planeSource[i] = std::uint8_t(random->bounded(alpha[i] + 1));
            sourceOver(plane.data() + 1, planeSource.data() + 1, alpha.data() + 1, count);
            for (std::size_t i = 0; i < count; ++i)
                QCOMPARE(plane[1 + i], over(samples[1 + i], planeSource[1 + i], alpha[1 + i]));

            auto pixels = samples;
            sourceOver4(pixels.data() + 1, source.data() + 1, count);
            // Each channel uses its own pixel's alpha: for i = 6 that is source[8], the fourth
            // byte of the second pixel.
            for (std::size_t i = 0; i < 4 * count; ++i)
                QCOMPARE(pixels[1 + i], over(samples[1 + i], source[1 + i], source[1 + 4 * (i / 4) + 3]));
        }
    }
};

QTEST_APPLESS_MAIN(PixelOpsTest)
#include "tst_pixelops.moc"
