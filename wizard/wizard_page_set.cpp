// SPDX-License-Identifier: GPL-3.0-or-later
#include "wizard/wizard_page_set.h"

namespace orlaquin {

// Members are built in their declaration order, not this list's; pleaseWait is not listed, so it
// gets its default constructor and no parent.
CWizardPageSet::CWizardPageSet(QWidget* parent)
    : connect(parent),
      startRecord(parent),
      recording(parent),
      review(parent),
      tagSingle(parent),
      exporting(parent),
      finished(parent),
      selectDevice(parent),
      tapeSelect(parent),
      tagMultiple(parent),
      messages(parent) {}

CWizardPageSet::~CWizardPageSet() = default;

WizardPages CWizardPageSet::Pages() {
  // Lists pleaseWait between tagMultiple and messages, unlike the constructor list above.
  return {connect,  startRecord,  recording,  review,      tagSingle,  exporting,
          finished, selectDevice, tapeSelect, tagMultiple, pleaseWait, messages};
}

}  // namespace orlaquin
