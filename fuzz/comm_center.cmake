# The communication centre: messages read from page bodies and packets of remote applications.
velk_add_fuzz_target(comm_center_msg LIBRARIES velk_common)
velk_add_fuzz_target(comm_center_packet LIBRARIES velk_common)
