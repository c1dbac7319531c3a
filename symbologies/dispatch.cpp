/*
 * Routes a symbology code to its encoder through the symbology table. RouteSymbology only works
 * out the outcome: final code, message, result and whether an encoder is reached. EncodeSymbol
 * applies that to the workspace, and must do so before calling the encoder, since encoders read
 * workspace.Symbology.
 */
#include "symbologies/encode_symbol.h"

#include <atomic>

#include "symbologies/encode_observer.h"
#include "symbologies/symbology_table.h"

namespace kestrova {

namespace {

constexpr const char* OutOfRange = "warning: Symbology out of range, using Code 128";

std::atomic<EncodeObserver> Observer{nullptr};

}  // namespace

void SetEncodeObserver(EncodeObserver observer) { Observer.store(observer, std::memory_order_relaxed); }

SymbologyRoute RouteSymbology(int code) {
    const SymbologyEntry* entry = FindSymbology(code);
    if (entry == nullptr) return {symbology::Code128, OutOfRange, ResultWarning, true};
    SymbologyRoute route{code, entry->PassMessage, entry->PassResult, false};
    // Message and result stay those of the requested code; only the encoder and frame come from
    // the target, which must itself be in the table. The rewrite is followed once.
    if (entry->RewrittenTo != 0) {
        route.Code = entry->RewrittenTo;
        entry = FindSymbology(route.Code);
    }
    route.ReachesEncoder = Encoded(route.PassResult) && entry->Encode != nullptr;
    return route;
}

int EncodeSymbol(Workspace& workspace, char* text) {
    if (const EncodeObserver observer = Observer.load(std::memory_order_relaxed)) observer();
    workspace.Notes = {};
    const SymbologyRoute route = RouteSymbology(workspace.Symbology);
    workspace.Symbology = route.Code;
    if (route.Message != nullptr) CopyText(workspace.ErrorText, route.Message);
    if (!Encoded(route.PassResult)) return route.PassResult;
    const SymbologyEntry& entry = *FindSymbology(route.Code);
    // Set even when no encoder follows.
    if (entry.FixedFrame) {
        workspace.WhiteSpaceWidth = entry.Frame.WhiteSpaceWidth;
        workspace.BorderWidth = entry.Frame.BorderWidth;
        workspace.OutputOptions = entry.Frame.OutputOptions;
    }
    if (!route.ReachesEncoder) return route.PassResult;
    return entry.Encode(workspace, text);
}

}  // namespace kestrova
