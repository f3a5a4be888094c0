// The store core lives in the shared library (QTRShared2/Store); the application names
// it in its own namespace through this header.
#pragma once

#include "Dovovo6/Models2/store/StoreLogging.h"
#include "QTRShared2/Store/Action.h"
#include "QTRShared2/Store/Store.h"
#include "QTRShared2/Store/Synchronized.h"
#include "QTRShared2/Store/UndoManager.h"
#include "QTRShared2/Store/AnyThreadStore.h"
#include "QTRShared2/Store/Observable.h"

namespace dovovo {
using qtr::store::Action;
using qtr::store::ActionOf;
using qtr::store::UndoableAction;
using qtr::store::StoreInit;
using qtr::store::actionAs;
using qtr::store::DispatchFunction;
using qtr::store::uuidText;
using qtr::store::Store;
using qtr::store::Synchronized;
using qtr::store::UndoManager;
using qtr::store::AnyThreadStore;
using qtr::store::ObservableValue;
using qtr::store::ObservablePublisher;
using qtr::store::StoreSubscriptionBuilder;
}  // namespace dovovo
