// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/view/DbView.h"
#include "app/style/LookAndFeel.h"
#include "app/view/CredentialsTable.h"
#include "app/view/GroupsListBox.h"
#include "store/Database.h"
#include "store/DatabaseLocation.h"
#include "store/StoreStartup.h"

qcmp_db_view::qcmp_db_view()
    : store (openStoreOrExit (databaseFile()))
{
    build();
}

qcmp_db_view::qcmp_db_view (std::unique_ptr<qobj_db> openedStore)
    : store (std::move (openedStore))
{
    jassert (store != nullptr);
    build();
}

qcmp_db_view::~qcmp_db_view()
{
    // Teardown runs against the order of build(): the divider bar goes before the two panes, and
    // the list before the table.
    resizer.reset();
    groups.reset();
    table.reset();
    store.reset();
}

void qcmp_db_view::build()
{
    // The table is built before the groups list so that it is the first event
    // listener and hears the list's first selection.
    table = std::make_unique<qcmp_CredentialsTable> (*store);
    addAndMakeVisible (*table);

    groups = std::make_unique<qcmp_GroupsListBox> (*store);
    addAndMakeVisible (*groups);

    // Negative sizes are shares of the total width, positive ones are pixels: minimum, maximum,
    // then preferred. At width 1000 the list may be 200 to 300 wide and prefers 200, the bar is
    // fixed at 8, and the table keeps at least 150.
    layout.setItemLayout (0, -0.2, -0.3, -0.2);
    layout.setItemLayout (1, 8, 8, 8);
    layout.setItemLayout (2, 150, -1.0, -0.8);

    resizer = std::make_unique<juce::StretchableLayoutResizerBar> (&layout, 1, true);
    resizer->setMouseCursor (juce::MouseCursor::NormalCursor);
    addAndMakeVisible (*resizer);

    // Leaving the zero size triggers resized(), so this stays last, when all three parts exist.
    setSize (10, 10);
}

void qcmp_db_view::resized()
{
    juce::Component* parts[] = { groups.get(), resizer.get(), table.get() };
    // The two flags mean side by side, and full height for each part.
    layout.layOutComponents (parts, 3, 0, 0, getWidth(), getHeight(), false, true);
}

void qcmp_db_view::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (quorvel_palette::controlBackground));
}
