qtr_add_tool(drag-files LIBS Qt6::Widgets PkgConfig::XCB)
