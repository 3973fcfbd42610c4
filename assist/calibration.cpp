#include "assist/calibration.h"

#include "assist/advisor.h"
#include "assist/selection.h"

namespace sorvane::assist {

bool mayAdvise(std::size_t settled, double nameReliability) {
    return settled >= kMinimumSettled || namesTeach(nameReliability);
}

Calibrated calibrate(std::span<const HeldOutLetter> letters, bool namesCalibrate,
                     const CaseEvidence& evidence, std::size_t settled, double nameReliability,
                     std::size_t right, bool ready) {
    Calibrated calibrated;
    calibrated.reliability = nameReliability;
    calibrated.ready = ready;
    if (namesCalibrate && !letters.empty()) {
        const NameCalibration fit = fitNameCalibration(letters, evidence);
        calibrated.calibration = fit.calibration;
        calibrated.reliability = fit.rawReliability();
        // Names whose case turns out to be little better than a coin toss taught the network
        // no case either: wait for corrections rather than propose noise.
        if (fit.nameReliability < kMinimumNameReliability && settled < kMinimumSettled) {
            calibrated.ready = false;
        }
    } else {
        calibrated.calibration = fitCalibration(letters);
        if (letters.size() < kMinimumVouchingLetters) {
            calibrated.calibration.sureLogOdds = Calibration::kNeverSureLogOdds;
        }
        if (static_cast<double>(right) <
            kMinimumHeldOutRight * static_cast<double>(letters.size())) {
            calibrated.ready = false;
        }
    }
    return calibrated;
}

}  // namespace sorvane::assist
