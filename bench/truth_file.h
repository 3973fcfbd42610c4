// The truth file make_captchas writes beside a set: a line a picture, tab-separated, with its file
// name, the label as drawn, the style and the zoo's family. The benchmarks read it.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace sorvane::bench {

struct DrawnSample {
    std::string path;    // the picture, in the set's folder
    std::string name;    // the label as its file name gives it
    std::string truth;   // the label as drawn
    std::string style;   // how it was drawn, when the truth file says
    std::string family;  // the zoo's family, when the truth file says; else the style
};

inline std::vector<DrawnSample> readTruthFile(const std::string& truthFile,
                                              const std::string& folder) {
    std::vector<DrawnSample> samples;
    std::ifstream in(truthFile);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string file, truth, style, family;
        std::getline(fields, file, '\t');
        std::getline(fields, truth, '\t');
        std::getline(fields, style, '\t');
        std::getline(fields, family, '\t');
        samples.push_back({folder + "/" + file, file.substr(0, file.find('_')), truth, style,
                           family.empty() ? style : family});
    }
    return samples;
}

}  // namespace sorvane::bench
