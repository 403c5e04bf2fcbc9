# Read by ctest after the discovered tests of e2e_test: the properties of
# the 225-node tests of scale_test.cc.
set(molvan_scale_tests
    ScaleTest.EveryCallerOfAFullBoardGetsHisOwnReport
    ScaleTest.AFullBoardWaitingAtItsPromptUsesLessThanOneCore)
set_tests_properties(${molvan_scale_tests} PROPERTIES LABELS "e2e;scale" RUN_SERIAL TRUE TIMEOUT 240)
