# Run by CTest with -DPROGRAM=<kesagw>: the program holds both test applications, found by
# texts only their code prints.
file(STRINGS "${PROGRAM}" meter REGEX "usage: meter_app_data \\[len\\]")
file(STRINGS "${PROGRAM}" monitor REGEX "usage: cmon")
if(NOT meter)
    message(FATAL_ERROR "kesagw holds no meter application (cmet)")
endif()
if(NOT monitor)
    message(FATAL_ERROR "kesagw holds no monitoring application (cmon)")
endif()
