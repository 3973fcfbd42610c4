/*
 * Moves a sample's picture and label into the window; captions and warning live there, not here,
 * and nextSample reads the warning before it saves.
 */
#include "labelling/sample_view.h"

#include "platform/characters.h"
#include "platform/files.h"

namespace sorvane {

void showSample(const WorkingState& state, WindowOperations& ops, std::int64_t n) {
    // With n at 0 this would wrap to a huge index.
    const auto index = static_cast<std::size_t>(n - 1);
    ops.setPicture(files::readWholeFile(state.samples.samplePaths[index]));

    const std::string label = labelFromName(state.samples.sampleNames[index]);
    const auto characters = splitCharacters(label);
    const auto buttons = characterButtons(ops);
    // Blanked first, or a four-character label would leave the previous sample's characters on the
    // buttons after it.
    for (const ButtonId button : buttons) {
        ops.setCaption(button, "");
    }
    for (std::size_t j = 0; j < characters.size() && j < buttons.size(); ++j) {
        ops.setCaption(buttons[j], characters[j]);
    }
    // Set on every call, so a label that fits also clears the mark left by a longer one.
    ops.setLabelWarning(characters.size() > buttons.size() ? label : std::string());
}

void clearSampleDisplay(WindowOperations& ops) {
    ops.setPicture({});
    for (const ButtonId button : characterButtons(ops)) {
        ops.setCaption(button, "");
    }
    ops.setLabelWarning({});
}

void toggleCase(WindowOperations& ops, ButtonId button) {
    const std::string caption = ops.caption(button);
    // A mixed-case caption becomes all upper first.
    ops.setCaption(button, isAllUpper(caption) ? toLower(caption) : toUpper(caption));
}

}  // namespace sorvane
