// Session / connection / request layer over libcurl (not written yet).
#pragma once
