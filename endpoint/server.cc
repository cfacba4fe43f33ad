// The program: main() lives in the endpoint library; this unit only gives the
// executable a source of its own, so that each program links its settings.
