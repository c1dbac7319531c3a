// A seam for tests: a function told of every EncodeSymbol call, so that a
// test can count how often a label is encoded. Null in production, where
// each call costs one relaxed atomic load.
#pragma once

namespace kestrova {

using EncodeObserver = void (*)();

// Null removes the observer.
void SetEncodeObserver(EncodeObserver observer);

}  // namespace kestrova
